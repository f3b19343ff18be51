// The comparison of images with a reference, in memory: each image that
// differs as the two-image comparison shows it, in text and JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "diff/compare.h"
#include "diff/reference.h"
#include "sections/sections.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

// The reference and the images it is compared with, as text.
class AgainstReference {
public:
    explicit AgainstReference(const CduImage& reference) : comparison_("ref.bin", reference, kImageSize) {}
    bool add(const std::string& name, const CduImage& image, std::size_t bytes_read = kImageSize) {
        return comparison_.add(name, image, bytes_read, out);
    }
    bool any() const { return comparison_.any(); }

    std::string out;

private:
    ReferenceComparison comparison_;
};

// The same as JSON, into a string.
class AgainstReferenceJson {
public:
    explicit AgainstReferenceJson(const CduImage& reference)
        : comparison_("ref.bin", reference, kImageSize) {
        comparison_.begin(writer_);
    }
    bool add(const std::string& name, const CduImage& image, std::size_t bytes_read = kImageSize) {
        return comparison_.add(name, image, bytes_read, writer_);
    }
    std::string finish() {
        comparison_.end(writer_);
        writer_.flush();
        return out_;
    }

private:
    ReferenceComparison comparison_;
    std::string out_;
    JsonWriter writer_{out_, JsonWriter::Layout::Indented};
};

// The two-image comparison's text of the reference with the image.
std::string two_image_text(const CduImage& reference, const CduImage& image, const std::string& name,
                           std::size_t bytes_read = kImageSize) {
    RecordedReport a, b;
    write_report(reference, a);
    write_report(image, b);
    return comparison_text(compare({a, kImageSize, &reference}, {b, bytes_read, &image}), "ref.bin",
                           name);
}

TEST(Reference, TextIsTheTwoImageComparisonOfEachImageThatDiffers) {
    const CduImage reference = image_with({{1678, 1}, {1542, 0x10}});
    const CduImage same = reference;
    const CduImage other_layout = image_with({{1678, 2}, {1542, 0x10}});
    const CduImage changed = image_with({{1678, 1}, {1542, 0x38}, {entry(4), 1}});
    AgainstReference r(reference);
    EXPECT_FALSE(r.add("same.bin", same));
    EXPECT_FALSE(r.any());
    EXPECT_TRUE(r.add("v2.bin", other_layout));
    EXPECT_TRUE(r.add("changed.bin", changed, 2048));
    EXPECT_FALSE(r.add("same-again.bin", same));
    EXPECT_TRUE(r.any());
    EXPECT_EQ(r.out, two_image_text(reference, other_layout, "v2.bin") +
                              two_image_text(reference, changed, "changed.bin", 2048));
    EXPECT_EQ(two_image_text(reference, changed, "changed.bin", 2048),
              "--- ref.bin\n+++ changed.bin\n"
              "[Image] bytes read: 3584 -> 2048\n"
              "[Led Settings] LED Blink Rate: 1 (500ms) -> 3\n"
              "[SMART] 04: empty -> 0x01 0x00 0 0x00\n"
              "[Reserved] byte 1542: 0x00 -> 0x08\n");
}

// Varied images: random bytes in every layout value, of every length the
// loader gives (zeros after the bytes read), some equal to the first and
// some differing from it in one byte.
struct VariedImage {
    CduImage image;
    std::size_t bytes_read;
};

std::vector<VariedImage> varied_images() {
    std::vector<VariedImage> images;
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state >> 16);
    };
    const std::size_t lengths[] = {kImageSize, 2048, 1700, kImageSize};
    for (unsigned i = 0; i < 48; ++i) {
        VariedImage v{{}, lengths[i % 4]};
        for (std::size_t at = 0; at < v.bytes_read; ++at) v.image[at] = next();
        v.image[1678] = static_cast<std::uint8_t>((v.image[1678] & 0xF0) | (i % 6 < 3 ? i % 6 : i % 16));
        images.push_back(v);
        if (i % 8 == 0) images.push_back(v);  // the same again
        if (i % 8 == 1) {
            VariedImage one = v;
            one.image[1542] ^= 0x10;
            images.push_back(one);
        }
        if (i % 8 == 2) {  // reserved bits alone, and a byte no setting reads alone
            VariedImage reserved = v;
            reserved.image[1542] ^= 0x04;
            images.push_back(reserved);
            VariedImage unread = v;
            unread.image[1625] ^= 0x01;
            images.push_back(unread);
        }
    }
    return images;
}

// The reference comparison makes its text apart from the two-image
// comparison's, from the images' fields: for any reference and image, text
// and JSON both come out as the two-image comparison has them, with the
// unread bytes compared and without, and with names shown escaped in text.
void compare_with_each(const std::vector<VariedImage>& images, const VariedImage& reference,
                       const std::string& ref_name, UnreadBytes unread) {
    ReferenceComparison text_form(ref_name, reference.image, reference.bytes_read, unread);
    ReferenceComparison json_form(ref_name, reference.image, reference.bytes_read, unread);
    RecordedReport ref_report;
    write_report(reference.image, ref_report);
    const std::string name = "image\t.bin";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const VariedImage& v = images[i];
        RecordedReport report;
        write_report(v.image, report);
        const Comparison c = compare({ref_report, reference.bytes_read, &reference.image},
                                     {report, v.bytes_read, &v.image}, unread);
        std::string text;
        EXPECT_EQ(text_form.add(name, v.image, v.bytes_read, text), c.any()) << i;
        ASSERT_EQ(text, comparison_text(c, ref_name, name)) << i;

        std::string json;
        JsonWriter out(json, JsonWriter::Layout::Compact);
        out.begin_array();
        EXPECT_EQ(json_form.add(name, v.image, v.bytes_read, out), c.any());
        out.end_array();
        out.flush();
        // The image's element is the two-image document's B with every
        // member of its differences.
        const nlohmann::json two = nlohmann::json::parse(comparison_json(c, ref_name, name));
        nlohmann::json expected = two["b"];
        for (const char* member : {"differences", "smart", "reserved", "unread"})
            if (two.contains(member)) expected[member] = two[member];
        EXPECT_EQ(nlohmann::json::parse(json)[0], expected) << i;
    }
    EXPECT_EQ(text_form.any(), json_form.any());
}

TEST(Reference, IsTheTwoImageComparisonForVariedImages) {
    const std::vector<VariedImage> images = varied_images();
    for (std::size_t r = 0; r < images.size(); r += 7) {
        SCOPED_TRACE(r);
        const std::string ref_name = r % 2 == 0 ? "ref.bin" : "r\x1b[1m\n.bin";
        compare_with_each(images, images[r], ref_name, UnreadBytes::Ignored);
        compare_with_each(images, images[r], ref_name, UnreadBytes::Compared);
    }
}

TEST(ReferenceJson, EveryImageWithItsDifferences) {
    AgainstReferenceJson r(CduImage{});
    r.add("same.bin", CduImage{});
    r.add("b.bin", image_with({{1542, 0x24}, {entry(0) + 3, 0x80}}), 2048);
    EXPECT_EQ(nlohmann::json::parse(r.finish()), nlohmann::json::parse(R"({
        "format_version": 2,
        "reference": {"file": "ref.bin", "bytes_read": 3584},
        "images": [
         {"file": "same.bin", "bytes_read": 3584, "differences": [], "smart": [], "reserved": []},
         {"file": "b.bin", "bytes_read": 2048,
          "differences": [
           {"section_key": "led", "section_title": "Led Settings", "group": null,
            "key": "led_blink_rate", "label": "LED Blink Rate", "offset": 1542, "low_bit": 4, "high_bit": 5,
            "a": {"value": 0, "description": "250ms"}, "b": {"value": 2, "description": null}}
          ],
          "smart": [
           {"index": 0, "a": null, "b": {"attribute": 0, "internal_id": 0, "threshold": 0, "flag": 128}}
          ],
          "reserved": [{"offset": 1542, "a": 0, "b": 4}]}
        ]})"));
}

// The document as the JSON writer lays it out, indented.
TEST(ReferenceJson, NoImagesIsAnEmptyList) {
    AgainstReferenceJson r(CduImage{});
    EXPECT_EQ(r.finish(),
              "{\n"
              "  \"format_version\": 2,\n"
              "  \"reference\": {\n"
              "    \"file\": \"ref.bin\",\n"
              "    \"bytes_read\": 3584\n"
              "  },\n"
              "  \"images\": []\n"
              "}\n");
}

}  // namespace
}  // namespace velkan::test
