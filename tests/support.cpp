#include "tests/support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "model/load.h"
#include "model/report.h"
#include "sections/sections.h"
#include "writers/json_compact.h"
#include "writers/json_report.h"

namespace velkan::test {

std::vector<std::uint8_t> bytes_of(const std::string& path) {
    const std::string s = read_file(path);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::vector<std::uint8_t> sample_bytes() { return bytes_of(kSample); }

std::vector<std::uint8_t> random_image(std::mt19937& random) {
    std::vector<std::uint8_t> image(random() % 2 == 0 ? 2048 : 3584);
    for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random());
    const unsigned layouts[] = {0, 1, 2, 1, 2, static_cast<unsigned>(random() % 16)};
    image[1678] = static_cast<std::uint8_t>((image[1678] & 0xF0) | layouts[random() % 6]);
    for (unsigned e = 0; e < kSmartEntries; ++e)
        if (random() % 3 == 0)
            for (unsigned i = 0; i < kSmartEntrySize; ++i) image[entry(e) + i] = 0;
    return image;
}

CduImage image_with(const std::vector<Byte>& bytes) {
    CduImage image{};
    for (const Byte& b : bytes) image.at(b.offset) = b.value;
    return image;
}

CduImage image_with(std::initializer_list<Byte> bytes) {
    return image_with(std::vector<Byte>(bytes));
}

void put_word(CduImage& image, unsigned offset, std::uint32_t value) {
    // The lowest byte goes first: 0x04030201 puts 1, 2, 3 and 4 at offset to offset + 3.
    for (unsigned i = 0; i < 4; ++i) image.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string written(const std::function<void(TextReport&)>& body) {
    std::string text;
    TextReport out(text);
    body(out);
    // The flush must come before the string is returned, and its result tells whether the
    // rendering succeeded.
    if (!out.flush()) throw std::runtime_error("rendering failed");
    return text;
}

std::string render(const CduImage& image, Decoder decoder) {
    return written([&](TextReport& out) { decoder(image, out); });
}

std::string render_report(const CduImage& image) { return render(image, write_report); }

std::string line(const std::string& label, const std::string& rest, unsigned width) {
    std::string padded = label;
    // A label as long as the width or longer is kept whole, with no blanks added.
    if (padded.size() < width) padded.append(width - padded.size(), ' ');
    return padded + ": " + rest;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, while blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at; (at = text.find(from, done)) != std::string::npos; done = at + from.size())
        out.append(text, done, at - done).append(to);
    return out.append(text, done, std::string::npos);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

RunResult velkan_set(std::vector<std::string> args, const RunOptions& options) {
    args.insert(args.begin(), VELKAN_SET);
    return run(args, options);
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string document_of(const std::vector<std::uint8_t>& bytes, const std::string& file,
                        JsonWriter::Layout layout) {
    std::string text;
    JsonWriter out(text, layout);
    JsonReport report(out);
    report.write({file, std::min(bytes.size(), kImageSize), {}}, loaded_image(bytes));
    EXPECT_TRUE(out.flush());
    return text;
}

std::string compact_document_of(const std::vector<std::uint8_t>& bytes, const std::string& file,
                                JsonWriter::Layout layout) {
    CduImage image;
    const LoadResult loaded = load_bytes(bytes, image);
    std::string text;
    JsonWriter out(text, layout);
    JsonCompactReport report(out);
    report.write(file, loaded.bytes_read(), image);
    EXPECT_TRUE(out.flush());
    return text;
}

std::vector<ImageInput> varied_inputs() {
    std::vector<ImageInput> all;
    std::vector<std::filesystem::path> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(VELKAN_SOURCE_DIR "/tests/fuzz/corpus"))
        corpus.push_back(entry.path());
    std::sort(corpus.begin(), corpus.end());
    corpus.push_back(kSample);
    for (const auto& path : corpus) {
        const std::string text = read_file(path.string());
        all.push_back({path.filename().string(), {text.begin(), text.end()}});
    }
    all.push_back({"zero.bin", std::vector<std::uint8_t>(kImageSize, 0)});
    const std::string odd[] = {"plain.bin", "\"quoted\"\\", "tab\tnew\nline", "bad\xff\xc3", std::string(5000, 'n')};
    std::mt19937 random(20240611);
    for (std::size_t length = 0; length <= kImageSize + 1; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
        const std::size_t layout_at = kPmVersionField.offset;
        if (length > layout_at) {
            const unsigned layout = length % 2 ? length % 16 : length / 2 % 3;
            bytes[layout_at] = static_cast<std::uint8_t>((bytes[layout_at] & 0xF0) | layout);
        }
        for (unsigned e = 0; e < kSmartEntries; ++e) {
            const std::size_t at = kSmartTableOffset + e * kSmartEntrySize;
            if (at + kSmartEntrySize <= length && random() % 5 < 2)
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), kSmartEntrySize, random() % 4 ? 0 : 0xFF);
        }
        all.push_back({odd[length % std::size(odd)], std::move(bytes)});
    }
    return all;
}


}  // namespace velkan::test
