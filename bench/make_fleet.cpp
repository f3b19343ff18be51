// Writes a fleet of distinct synthetic CDU images for the fleet benchmark:
// DIR/img00000.bin, DIR/img00001.bin, ... and prints their paths, one per
// line, in that order. The same seed always gives the same images.
//
// Every setting of the report is drawn inside its own field, from the
// setting list the decoders themselves provide: an enumerated setting mostly
// takes one of its described values, now and then a value without a
// description; a numeric one any value of its field (a sector count a
// plausible one). Most images are 3584 bytes with power-management layout 1;
// some are 2048 bytes, some use layout 0 or 2. The SMART table gets from none
// to all thirty entries, with the usual attribute ids. No two images report
// the same values: an image that would repeat an earlier one is drawn again.
//
// Usage: make_fleet DIR COUNT [SEED]
// Built by bench/fleet.sh against the decoder library.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "model/catalogue.h"
#include "sections/sections.h"

namespace {

// splitmix64: small, fast and the same on every platform, unlike the
// distributions of <random>.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. bound-1 (the tiny modulo bias does not matter here).
    std::uint32_t below(std::uint64_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    bool percent(unsigned p) { return below(100) < p; }

private:
    std::uint64_t state_;
};

void write_field(velkan::CduImage& image, velkan::Field f, std::uint32_t value) {
    if (f.bit_count == 32) {
        for (unsigned i = 0; i < 4; ++i) image[f.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return;
    }
    image[f.offset] = static_cast<std::uint8_t>((image[f.offset] & ~f.mask()) | ((value << f.low_bit) & f.mask()));
}

std::uint32_t draw_value(const velkan::Setting& s, Random& random) {
    if (s.field.bit_count == 32)  // the sector counts: 30 million to 2 billion sectors
        return 30'000'000u + random.below(1'970'000'000u);
    const std::uint32_t span = velkan::field_max(s.field) + 1;
    if (s.kind == velkan::Kind::Enumerated && !s.descriptions.empty() && random.percent(90))
        return s.descriptions[random.below(s.descriptions.size())].value;
    return random.below(span);
}

// Attribute ids a drive commonly defines, in the order drives usually list them.
constexpr std::uint8_t kSmartIds[] = {
    0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAF, 0xB1,
    0xB5, 0xB6, 0xBB, 0xC0, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xE7, 0xE8, 0xE9, 0xF1, 0xF2,
};
constexpr std::uint8_t kSmartFlags[] = {0x32, 0x33, 0x22, 0x13, 0x12, 0x02, 0x00};

void draw_smart(velkan::CduImage& image, Random& random) {
    // Mostly 6 to 20 entries; some images define none, some all thirty.
    unsigned count = random.percent(5) ? 0 : random.percent(5) ? velkan::kSmartEntries : 6 + random.below(15);
    unsigned next_id = 0;
    for (unsigned entry = 0; entry < velkan::kSmartEntries && count > 0; ++entry) {
        if (random.percent(8)) continue;  // a gap left in the table
        next_id += random.percent(70) ? 0 : random.below(3);
        std::uint8_t* e = image.data() + velkan::kSmartTableOffset + entry * velkan::kSmartEntrySize;
        e[0] = kSmartIds[next_id++ % std::size(kSmartIds)];
        e[1] = static_cast<std::uint8_t>(entry + 1);
        e[2] = random.percent(60) ? 0 : static_cast<std::uint8_t>(1 + random.below(100));
        e[3] = kSmartFlags[random.below(std::size(kSmartFlags))];
        --count;
    }
}

// The image as the decoder will hold it after loading a file of this length.
velkan::CduImage draw_image(unsigned index, std::size_t length, Random& random) {
    velkan::CduImage image{};
    std::snprintf(reinterpret_cast<char*>(image.data()), 16, "FLEET%08u", index);
    for (const velkan::CatalogueEntry& entry : velkan::catalogue())
        write_field(image, entry.setting->field, draw_value(*entry.setting, random));
    const unsigned layout_roll = random.below(100);
    const std::uint32_t layout = layout_roll < 80 ? 1 : layout_roll < 90 ? 2 : 0;
    write_field(image, velkan::layout_setting().setting->field, layout);
    draw_smart(image, random);
    for (std::size_t i = length; i < image.size(); ++i) image[i] = 0;
    return image;
}

// What the report shows of an image: every setting's value and the SMART table.
std::vector<std::uint32_t> reported(const velkan::CduImage& image, std::size_t length) {
    std::vector<std::uint32_t> values{static_cast<std::uint32_t>(length)};
    for (const velkan::CatalogueEntry& entry : velkan::catalogue())
        values.push_back(velkan::read_field(image, entry.setting->field));
    for (unsigned i = 0; i < velkan::kSmartEntries * velkan::kSmartEntrySize; ++i)
        values.push_back(image[velkan::kSmartTableOffset + i]);
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: make_fleet DIR COUNT [SEED]\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    char* end = nullptr;
    const unsigned long count = std::strtoul(argv[2], &end, 10);
    const std::uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (*end != '\0' || count == 0 || count > 1'000'000) {
        std::fprintf(stderr, "make_fleet: COUNT must be 1 to 1000000, not %s\n", argv[2]);
        return 2;
    }
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "make_fleet: %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }

    Random random(seed);
    std::set<std::vector<std::uint32_t>> seen;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t length = random.percent(85) ? velkan::kImageSize : velkan::kChunk1Size;
        velkan::CduImage image;
        do image = draw_image(i, length, random);
        while (!seen.insert(reported(image, length)).second);

        char name[32];
        std::snprintf(name, sizeof name, "/img%05u.bin", i);
        const std::string path = dir + name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        const bool written = out != nullptr && std::fwrite(image.data(), 1, length, out) == length;
        if (out == nullptr || std::fclose(out) != 0 || !written) {
            std::fprintf(stderr, "make_fleet: %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return std::fclose(stdout) == 0 ? 0 : 1;
}
