// velkan-json's documents: the recorded template, and the report that uses
// it, write the plain writer's bytes for every image.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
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

using Input = ImageInput;

std::vector<Input> inputs() { return varied_inputs(); }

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

// A report larger than the real one, and than any room of a fixed size the
// template might have been given (128 settings, 48 KiB of text, 64 KiB of
// value texts, 6,144 described values would all be outgrown): 600 settings
// in five sections and a group, every kind of field, a description of up to
// the longest length for every value of some whole bytes, two descriptions
// of one value (the first is the one shown), descriptions of values a field
// cannot hold, words with descriptions, and numeric settings given
// descriptions.
class LargeReport {
public:
    static constexpr unsigned kSettings = 600;

    LargeReport() {
        settings_.reserve(kSettings);
        for (unsigned i = 0; i < kSettings; ++i) {
            const unsigned at = (i * 7) % (kImageSize - 4);
            const std::string_view label = text("Large setting " + std::to_string(i) + " of the report");
            const std::string_view key = text("large_setting_" + std::to_string(i));
            switch (i % 5) {
                case 0: settings_.push_back(numeric(label, key, word32(at))); break;
                case 1:
                    settings_.push_back(enumerated(label, key, word32(at),
                                                   described({0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF})));
                    break;
                case 2: {
                    std::vector<Description> all;
                    for (unsigned v = 0; v < 256; ++v)
                        all.push_back({v, text("Value " + std::to_string(v) + " " + std::string(v % 110, 'd'))});
                    settings_.push_back(enumerated(label, key, whole_byte(at), keep(std::move(all))));
                    break;
                }
                case 3: {
                    const Field field = bits(at, i % 8, i % 8 + (i / 5) % (8 - i % 8));
                    // Descriptions on a numeric setting are never shown.
                    if (i % 10 == 3)
                        settings_.push_back({label, key, field, Kind::Numeric, described({0, 1}), {}});
                    else
                        settings_.push_back(numeric(label, key, field));
                    break;
                }
                default: {
                    const unsigned low = i % 6;
                    settings_.push_back(enumerated(label, key, bits(at, low, low + 2),
                                                   described({1, 3, 3, 5, 7, 8, 200})));
                }
            }
        }
        const std::span<const Setting> all(settings_);
        for (unsigned s = 0; s < 5; ++s)
            sections_.push_back({{text("\nLarge Section " + std::to_string(s) + "\n"), text("large_section_" + std::to_string(s))},
                                 {kWideLabelWidth, all.subspan(s * 100, 100)}});
        group_ = {kLabelWidth, all.subspan(500)};
        the_ = this;
    }
    ~LargeReport() { the_ = nullptr; }

    // A ReportDecoder: the sections, the group within the last, the SMART table.
    static void write(const CduImage& image, ReportStream& out) {
        for (const Section& section : the_->sections_) write_section(image, section, out);
        out.heading({"\nLarge Group:\n", "large_group", HeadingLevel::Group});
        write_table(image, the_->group_, out);
        SmartAttribute defined[kSmartEntries];
        std::size_t count = 0;
        for (unsigned i = 0; i < kSmartEntries; ++i)
            if (smart_entry_defined(image, i)) defined[count++] = smart_entry(image, i);
        out.smart_attributes({defined, count});
    }

private:
    std::string_view text(std::string t) { return texts_.emplace_back(std::move(t)); }
    Descriptions keep(std::vector<Description> d) { return descriptions_.emplace_back(std::move(d)); }
    Descriptions described(std::initializer_list<std::uint32_t> values) {
        std::vector<Description> d;
        for (const std::uint32_t v : values)
            d.push_back({v, text("Described " + std::to_string(v) + " as number " + std::to_string(d.size()) + " " +
                                 std::string(v % 97, 'w')),
                         v % 2 ? Wrap::Parentheses : Wrap::ClosingOnly});
        return keep(std::move(d));
    }

    std::deque<std::string> texts_;
    std::deque<std::vector<Description>> descriptions_;
    std::vector<Setting> settings_;
    std::vector<Section> sections_;
    SettingTable group_{kLabelWidth, {}};
    static inline LargeReport* the_ = nullptr;
};

// The template of the large report against the plain writer, over images of
// all zeroes, all ones and random bytes.
TEST(JsonTemplate, WritesWhatThePlainWriterWritesOfAReportLargerThanAnyRoom) {
    const LargeReport large;
    std::mt19937 random(7);
    std::vector<CduImage> images(60);
    for (std::size_t k = 0; k < images.size(); ++k)
        for (std::uint8_t& b : images[k]) b = k == 0 ? 0 : k == 1 ? 0xFF : static_cast<std::uint8_t>(random());
    for (const JsonWriter::Layout layout : kWriterLayouts) {
        JsonTemplate recorded;
        ASSERT_TRUE(recorded.record(layout, 0, LargeReport::write));
        for (std::size_t k = 0; k < images.size(); ++k) {
            const JsonImageInfo about{"large.bin", kImageSize, {}};
            const std::string plain = document(layout, [&](JsonWriter& out) {
                write_json_document(out, about, images[k], LargeReport::write);
            });
            ASSERT_GT(plain.size(), 65536u);
            const std::string text = document(layout, [&](JsonWriter& out) {
                write_json_head(out, about);
                recorded.write(out, images[k]);
                write_json_end(out);
            });
            ASSERT_EQ(text, plain) << "image " << k;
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
