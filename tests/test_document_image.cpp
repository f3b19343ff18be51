// The image a velkan-json document describes (velkan-diff --documents):
// made of the full and of the compact document of every input, it compares
// as the input's own image does, and documents that describe no image are
// refused with their reason.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diff/compare.h"
#include "diff/document_image.h"
#include "diff/tally.h"
#include "model/load.h"
#include "sections/sections.h"
#include "tests/support.h"
#include "writers/json_compact.h"

namespace velkan::test {
namespace {

std::string compact_of(const ImageInput& input, JsonWriter::Layout layout = JsonWriter::Layout::Compact) {
    return compact_document_of(input.bytes, input.file, layout);
}

// The image with its reserved bits cleared: what a full document, which
// does not hold them, describes.
CduImage without_reserved(const CduImage& image) {
    CduImage out = image;
    const ReadMask& mask = layout_read_mask(image_layout(image));
    for (std::size_t at = 0; at < kImageSize; ++at) out[at] = static_cast<std::uint8_t>(out[at] & ~reserved_bits(image, mask, at));
    return out;
}

// Every input, by its full and its compact document, whichever way laid out:
// the image made of the document compares with the input's own as an image
// with itself, and so as the input does with any other image. Only the
// reserved bits, which a full document does not hold, are those of an
// image without them.
TEST(DocumentImage, EveryInputComparesAsItsOwnImage) {
    DocumentReader reader;
    DocumentImage made;
    std::string error;
    for (const ImageInput& input : varied_inputs()) {
        SCOPED_TRACE(input.file);
        CduImage image;
        const LoadResult loaded = load_bytes(input.bytes, image);
        const struct {
            std::string text;
            bool holds_reserved;
        } documents[] = {
            {compact_of(input), true},
            {compact_of(input, JsonWriter::Layout::Indented), true},
            {document_of(input.bytes, input.file, JsonWriter::Layout::Compact), false},
            {document_of(input.bytes, input.file, JsonWriter::Layout::Indented), false},
        };
        for (const auto& d : documents) {
            ASSERT_TRUE(reader.read(d.text, made, error)) << error << "\n" << d.text;
            // A name that is not UTF-8 is the one the document holds.
            EXPECT_EQ(made.name, nlohmann::json::parse(d.text)["file"].get<std::string>());
            EXPECT_EQ(made.bytes_read, loaded.bytes_read());
            const CduImage expected = d.holds_reserved ? image : without_reserved(image);
            const ImageComparison compared(expected, loaded.bytes_read(), made.image, made.bytes_read);
            const Comparison& c = compared.comparison();
            EXPECT_FALSE(c.any()) << comparison_text(c, "image", "document");
        }
    }
}

// Where two long texts part, for a message (the whole texts would be too long).
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at < 200 ? 0 : at - 200;
    return "at byte " + std::to_string(at) + ":\n" + a.substr(from, 400) + "\n---\n" + b.substr(from, 400);
}

// The tally of the images and of the images their documents describe are
// the same text and the same JSON (the images named as their documents
// name them).
TEST(DocumentImage, TallyOfDocumentsIsThatOfTheirImages) {
    const std::vector<ImageInput> inputs = varied_inputs();
    Tally of_images(UnreadBytes::Ignored, TallyNames::Kept), of_documents(UnreadBytes::Ignored, TallyNames::Kept);
    std::vector<TalliedImage> images;
    std::vector<std::string> names;
    std::vector<std::size_t> lengths;
    names.reserve(inputs.size());
    DocumentReader reader;
    DocumentImage made;
    std::string error;
    for (const ImageInput& input : inputs) {
        CduImage image;
        const LoadResult loaded = load_bytes(input.bytes, image);
        ASSERT_TRUE(reader.read(compact_of(input), made, error)) << error;
        names.push_back(made.name);
        lengths.push_back(made.bytes_read);
        of_images.add(image, loaded.bytes_read(), names.back());
        of_documents.add(made.image, made.bytes_read, made.name);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) images.push_back({names[i], lengths[i]});
    const std::string text = tally_text(of_images), json = tally_json(of_images, images);
    EXPECT_NE(text.find("[Reserved] byte"), std::string::npos);
    const std::string documents_text = tally_text(of_documents), documents_json = tally_json(of_documents, images);
    EXPECT_TRUE(documents_text == text) << first_difference(documents_text, text);
    EXPECT_TRUE(documents_json == json) << first_difference(documents_json, json);
}

// A document from another machine names its host before its file.
TEST(DocumentImage, HostNamesTheImage) {
    const std::string compact = compact_of({"a b.bin", sample_bytes()});
    DocumentReader reader;
    DocumentImage made;
    std::string error;
    const std::string member = "\"format_version\":1,";
    for (const std::string& host : {std::string("\"host\":\"srv-1\","), std::string("\"host\":\"srv\\u002d1\",")}) {
        std::string text = compact;
        text.insert(text.find(member) + member.size(), host);
        ASSERT_TRUE(reader.read(text, made, error)) << error;
        EXPECT_EQ(made.name, "srv-1:a b.bin");
    }
    std::string last = compact;
    last.insert(last.size() - 2, ",\"host\":\"x\"");  // before the closing brace and the newline
    ASSERT_TRUE(reader.read(last, made, error)) << error;
    EXPECT_EQ(made.name, "x:a b.bin");
    const std::string full = document_of(sample_bytes(), "a b.bin", JsonWriter::Layout::Indented);
    ASSERT_TRUE(reader.read(replaced(full, "\"file\"", "\"host\": \"srv-2\",\n  \"file\""), made, error)) << error;
    EXPECT_EQ(made.name, "srv-2:a b.bin");
    // The next document without a host is named by its file alone.
    ASSERT_TRUE(reader.read(compact, made, error)) << error;
    EXPECT_EQ(made.name, "a b.bin");
}

// Documents that describe no image, each with its reason.
TEST(DocumentImage, RefusesWhatDescribesNoImage) {
    const std::string compact = compact_of({"a.bin", sample_bytes()});
    const std::string full = document_of(sample_bytes(), "a.bin", JsonWriter::Layout::Compact);
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "not JSON: byte 1: unexpected end of the text"},
        {"[1]", "not a velkan-json document (not a JSON object)"},
        {compact.substr(0, 100), "not JSON: byte 101: unexpected end of the text"},
        {compact + "x", "not JSON: byte " + std::to_string(compact.size() + 1) + ": text after the value"},
        {"{\"file\":\"a\"}", "not a velkan-json document (it has no format_version)"},
        {replaced(compact, "\"format_version\":1", "\"format_version\":2"),
         "format_version 2 is not supported; velkan-diff reads 1"},
        {replaced(compact, "\"file\":\"a.bin\",", ""), "it has no file"},
        {replaced(compact, "\"file\":\"a.bin\"", "\"file\":7"), "file is not a string"},
        {replaced(compact, "\"file\":\"a.bin\"", "\"file\":\"a\",\"host\":\"\""), "host is empty"},
        {replaced(compact, "\"file\":\"a.bin\"", "\"file\":\"a\",\"host\":7"), "host is not a string"},
        {replaced(compact, "\"bytes_read\":3584", "\"bytes_read\":3585"),
         "bytes_read 3585 is not a number of 0 to 3584"},
        {replaced(compact, "\"layout\":1", "\"layout\":2"),
         "layout 2 is not 1, the layout power_management_version 1 selects"},
        {replaced(compact, "\"led_blink_rate\":1", "\"led_blink_rate\":4"),
         "led_blink_rate: 4 does not fit its field of 2 bits"},
        {replaced(compact, "\"led_blink_rate\":1", "\"led_blink_rate\":-1"),
         "led_blink_rate -1 is not a number of 0 to 4294967295"},
        {replaced(compact, "\"led_blink_rate\":1,", ""),
         "led_blink_rate is missing: a document holds every setting of its layout"},
        {replaced(compact, "\"led_blink_rate\":1", "\"led_blink_rate\":1,\"led_blink_rate\":0"),
         "led_blink_rate is given twice, as 1 and as 0"},
        {replaced(compact, "\"led_blink_rate\":1", "\"led_blink_rate\":1,\"no_such_key\":0"), "unknown key no_such_key"},
        {replaced(compact, "\"settings\":{", "\"settings\":{\"active_state_power_mode\":0,"),
         "active_state_power_mode is not a setting of layout 1, whose bits it would write otherwise"},
        {replaced(compact, "\"reserved\":[]", "\"reserved\":[{\"offset\":1542,\"bits\":1}]"),
         "reserved byte 1542: bits 0x01 are read by a setting of layout 1"},
        {replaced(compact, "\"reserved\":[]", "\"reserved\":[{\"offset\":0,\"bits\":1}]"),
         "reserved byte 0: no setting of layout 1 reads it in part"},
        {replaced(compact, ",\"reserved\":[]", ""), "it has no reserved"},
        {replaced(compact, "\"smart\":[", "\"smart\":[[30,1,1,1,1],"),
         "a SMART entry's index 30 is not a number of 0 to 29"},
        {replaced(compact, "\"bytes_read\":3584", "\"bytes_read\":2048"),
         "byte 2313 lies past the bytes_read 2048 of the document, where its image had no bytes, and is not 0"},
        {replaced(full, "\"raw\":1,\"description\":\"500ms\"", "\"raw\":0,\"description\":\"500ms\""),
         "led_blink_rate: raw 0 and value 1 disagree"},
        {replaced(full, "\"sections\":[", "\"settings\":{},\"sections\":["),
         "it has both sections and settings: a document is velkan-json's full one or its compact one (--compact), "
         "not both"},
        {replaced(full, "\"attributes\":[", "\"attribute\":["), "smart has no list of attributes"},
    };
    DocumentReader reader;
    DocumentImage made;
    std::string error;
    ASSERT_TRUE(reader.read(compact, made, error)) << error;
    ASSERT_TRUE(reader.read(full, made, error)) << error;
    for (const auto& c : cases) {
        EXPECT_FALSE(reader.read(c.text, made, error)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
    }
    // A document refused leaves nothing behind for the next.
    ASSERT_TRUE(reader.read(compact, made, error)) << error;
    const ImageComparison compared(loaded_image(sample_bytes()), kImageSize, made.image, made.bytes_read);
    EXPECT_FALSE(compared.comparison().any());
}

}  // namespace
}  // namespace velkan::test
