// velkan-json's documents: the recorded template, and the report that uses
// it, write the plain writer's bytes for every image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/load.h"
#include "model/report.h"
#include "tests/support.h"
#include "writers/json_report.h"

namespace velkan::test {
namespace {

constexpr JsonWriter::Layout kWriterLayouts[] = {JsonWriter::Layout::Compact, JsonWriter::Layout::Indented};

struct Input {
    std::string file;
    std::vector<std::uint8_t> bytes;
};

// The inputs of the golden reports and the fuzz corpus, the sample, and a
// random image of every length from none to one byte more than an image,
// each with a layout value of 0 to 15 in turn (0, 1 and 2 the most often),
// some SMART entries empty and some all ones; some named oddly.
std::vector<Input> inputs() {
    std::vector<Input> all;
    std::vector<std::filesystem::path> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(VELKAN_SOURCE_DIR "/tests/fuzz/corpus"))
        corpus.push_back(entry.path());
    std::sort(corpus.begin(), corpus.end());
    corpus.push_back(VELKAN_SOURCE_DIR "/examples/sample_cdu.bin");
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

// An input loaded, with the load messages its document lists.
struct Loaded {
    CduImage image;
    LoadResult load;
    LoadMessages messages;
    JsonImageInfo about(const Input& input) const { return {input.file, load.bytes_read(), messages.text}; }
};

Loaded load(const Input& input) {
    Loaded l;
    l.load = load_bytes(input.bytes, l.image);
    l.messages = load_messages(l.load);
    return l;
}

template <typename Write>
std::string document(JsonWriter::Layout layout, Write&& write) {
    std::string text;
    JsonWriter out(text, layout);
    write(out);
    EXPECT_TRUE(out.flush());
    return text;
}

// The template of each layout, with the head and the end of the plain
// writer, against the plain writer.
TEST(JsonTemplate, WritesWhatThePlainWriterWrites) {
    const std::vector<Input> all = inputs();
    for (const JsonWriter::Layout layout : kWriterLayouts) {
        JsonTemplate templates[kLayouts];
        for (unsigned l = 0; l < kLayouts; ++l) ASSERT_TRUE(templates[l].record(layout, l));
        for (const Input& input : all) {
            const Loaded l = load(input);
            const JsonImageInfo about = l.about(input);
            const std::string plain = document(layout, [&](JsonWriter& out) { write_json_document(out, about, l.image); });
            const std::string recorded = document(layout, [&](JsonWriter& out) {
                write_json_head(out, about);
                templates[image_layout(l.image)].write(out, l.image);
                write_json_end(out);
            });
            ASSERT_EQ(recorded, plain) << input.file << ", " << input.bytes.size() << " bytes";
        }
    }
}

// One report over every image in turn, as velkan-json writes a fleet: each
// document as the plain writer writes it, whichever writes it.
TEST(JsonReport, EveryDocumentIsThePlainWritersInEitherLayout) {
    const std::vector<Input> all = inputs();
    for (const JsonWriter::Layout layout : kWriterLayouts) {
        std::string text;
        JsonWriter out(text, layout);
        JsonReport report(out);
        for (const Input& input : all) {
            const Loaded l = load(input);
            const JsonImageInfo about = l.about(input);
            const std::size_t mark = out.mark();
            report.write(about, l.image);
            ASSERT_EQ(out.since(mark),
                      document(layout, [&](JsonWriter& o) { write_json_document(o, about, l.image); }))
                << input.file << ", " << input.bytes.size() << " bytes";
        }
        EXPECT_TRUE(out.flush());
    }
}

// A writer with no stream keeps the documents in its buffer, each as it
// would reach a stream, for as long as they fit; one that does not fit is
// lost (and flush() says so), never written past the buffer's end.
TEST(JsonReport, DocumentsWithNoStreamAreKeptWholeOrLost) {
    std::vector<std::uint8_t> bytes(3584, 0xFF);
    bytes[1678] = 0x01;
    for (const auto layout : kWriterLayouts) {
        const std::string expected = document_of(bytes, "image.bin", layout);
        static char buffer[JsonWriter::kBufferSize];  // too large for the stack
        JsonWriter out(-1, buffer, layout);
        JsonReport report(out);
        bool lost = false;
        // Enough documents to fill the buffer several times over.
        for (std::size_t n = 0; n < 3 * JsonWriter::kBufferSize / expected.size(); ++n) {
            const std::size_t mark = out.mark();
            report.write({"image.bin", bytes.size(), {}}, loaded_image(bytes));
            ASSERT_EQ(out.layout(), layout) << "document " << n;
            ASSERT_TRUE(out.place() == JsonWriter::Place{}) << "document " << n;  // at the top level
            if (out.mark() > mark)
                ASSERT_EQ(out.since(mark), expected) << "document " << n;
            else
                lost = true;
        }
        EXPECT_TRUE(lost);
        EXPECT_FALSE(out.flush());
    }
}

}  // namespace
}  // namespace velkan::test
