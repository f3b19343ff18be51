// Writes the synthetic sample image examples/sample_cdu.bin: a 3584-byte CDU
// image with power-management layout 1, both temperature sensors set up,
// end-of-life thresholds and a few SMART attributes. Every byte not listed
// below is 0. Usage: velkan_make_sample OUTPUT
#include <cstdint>
#include <cstdio>

#include "model/cdu_image.h"

namespace {

struct Byte {
    unsigned offset;
    std::uint8_t value;
};

struct Word {
    unsigned offset;
    std::uint32_t value;
};

constexpr Byte kListing[] = {
    // A tag in the unreported head of the image; no report line reads it.
    {0, 'S'}, {1, 'A'}, {2, 'M'}, {3, 'P'}, {4, 'L'}, {5, 'E'},
    // LED: activity LED inverted, fault LED normal, 500 ms blink.
    {1542, 0x11},
    // SATA options sharing bytes with other sections.
    {1600, 2}, {1601, 3}, {1603, 0x28}, {1604, 0x54}, {1607, 0x80},
    // Power throttling: maximum 100, average 80, disabled after unsafe shutdown.
    {1608, 100}, {1609, 80}, {1639, 0x08},
    // Dynamic read scrub: default, four ranges.
    {1626, 20}, {1627, 1}, {1628, 40}, {1629, 2}, {1630, 60}, {1631, 4}, {1632, 80}, {1633, 8},
    {1636, 1}, {1637, 0x20}, {1642, 0x16}, {1649, 2}, {1654, 1},
    // Power-management layout 1 options and DevSleep.
    {1664, 0x01}, {1665, 0x22}, {1666, 4}, {1667, 2}, {1668, 0x22}, {1669, 0x34},
    {1670, 0xAA}, {1671, 0x0A}, {1672, 0x22},
    {1678, 0x01},
    // Sensor 1: LM75 at 0x48, MT1 70, MT2 80, LT1 0, return at 65.
    {1680, 1}, {1681, 0x48}, {1682, 70}, {1683, 80}, {1684, 0}, {1685, 0x73}, {1686, 2}, {1687, 65},
    // Sensor 2: LM73 at 0x4c, MT1 75, MT2 85, LT1 5, return at 70.
    {1688, 2}, {1689, 0x4C}, {1690, 75}, {1691, 85}, {1692, 5}, {1693, 0xA5}, {1694, 1}, {1695, 70},
    // Security erase: standard; enhanced erase DoD 5220.22-M.
    {1698, 1}, {1699, 3},
    {1700, 0x59}, {1701, 0x05},
    // SMART attributes in entries 0-4 and 7: attribute, internal id, threshold, flag.
    {1796, 0x05}, {1797, 0x01}, {1798, 10}, {1799, 0x33},
    {1800, 0x09}, {1801, 0x02}, {1802, 0}, {1803, 0x32},
    {1804, 0x0C}, {1805, 0x03}, {1806, 0}, {1807, 0x32},
    {1808, 0xC2}, {1809, 0x0A}, {1810, 0}, {1811, 0x22},
    {1812, 0xE7}, {1813, 0x0B}, {1814, 10}, {1815, 0x13},
    {1824, 0xF1}, {1825, 0x0C}, {1826, 0}, {1827, 0x32},
    // Host protected area reset only without SSP; end of life enabled, both
    // thresholds on life left (10 % light throttling, 5 % heavy throttling).
    {2313, 0x04}, {2316, 1}, {2318, 0xA1}, {2319, 0x10}, {2320, 0x51}, {2321, 0x10},
};

// Max LBA counts per sector format, written little-endian.
constexpr Word kWords[] = {
    {1716, 500118192}, {1724, 488397168}, {1732, 480000000}, {1740, 476000000},
    {1748, 472000000}, {1756, 62514774},  {1764, 61049646},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: velkan_make_sample OUTPUT\n", stderr);
        return 2;
    }
    velkan::CduImage image{};
    for (const Byte& b : kListing) image[b.offset] = b.value;
    for (const Word& w : kWords)
        for (unsigned i = 0; i < 4; ++i)
            image[w.offset + i] = static_cast<std::uint8_t>(w.value >> (8 * i));

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
