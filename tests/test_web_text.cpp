// What the page reads and writes besides images: tar archives as they
// arrive in pieces, and hex dumps in xxd's, xxd -i's and hexdump -C's forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "web/hex_dump.h"
#include "web/tar_reader.h"

namespace velkan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// ---- tar ------------------------------------------------------------------

// One header block as `tar` writes it: ustar (POSIX) or GNU's magic.
Bytes header(const std::string& name, std::uint64_t size, char type, bool gnu, const std::string& prefix = "") {
    Bytes b(512, 0);
    std::memcpy(b.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    std::snprintf(reinterpret_cast<char*>(&b[100]), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(&b[108]), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(&b[116]), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(&b[124]), 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(reinterpret_cast<char*>(&b[136]), 12, "%011o", 0);
    b[156] = static_cast<std::uint8_t>(type);
    std::memcpy(&b[257], gnu ? "ustar  " : "ustar\0" "00", 8);
    std::memcpy(&b[345], prefix.data(), prefix.size());
    std::memset(&b[148], ' ', 8);
    unsigned sum = 0;
    for (const std::uint8_t c : b) sum += c;
    std::snprintf(reinterpret_cast<char*>(&b[148]), 8, "%06o", sum);
    return b;
}

void append_entry(Bytes& tar, const Bytes& head, const Bytes& data) {
    tar.insert(tar.end(), head.begin(), head.end());
    tar.insert(tar.end(), data.begin(), data.end());
    tar.resize((tar.size() + 511) / 512 * 512, 0);
}

struct Read {
    std::vector<std::tuple<std::string, Bytes, std::uint64_t>> files;
    bool ok = true;
    std::string error;
};

// The archive fed in pieces of `piece` bytes, keeping `keep` of each file.
Read read_tar(const Bytes& tar, std::size_t piece, std::size_t keep = 8) {
    Read r;
    TarReader reader(keep, [&](std::string_view path, std::span<const std::uint8_t> head, std::uint64_t size) {
        r.files.emplace_back(std::string(path), Bytes(head.begin(), head.end()), size);
    });
    for (std::size_t at = 0; at < tar.size() && r.ok; at += piece)
        r.ok = reader.feed(std::span(tar).subspan(at, std::min(piece, tar.size() - at)));
    if (r.ok) r.ok = reader.finish();
    r.error = reader.error();
    return r;
}

Bytes sample_tar() {
    Bytes tar;
    append_entry(tar, header("fleet/", 0, '5', false), {});
    append_entry(tar, header("a.bin", 10, '0', false, "fleet"), bytes_of("0123456789"));
    append_entry(tar, header("empty.bin", 0, '0', true), {});
    // A GNU long name, then a pax path, each for the entry after it.
    const std::string long_name = std::string(120, 'n') + ".bin";
    append_entry(tar, header("././@LongLink", long_name.size() + 1, 'L', true), bytes_of(long_name + '\0'));
    append_entry(tar, header("truncated-name", 3, '0', true), bytes_of("abc"));
    append_entry(tar, header("link", 0, '2', true), {});
    const std::string record = "30 path=dir/from pax header.b\n";
    append_entry(tar, header("PaxHeaders/x", record.size(), 'x', false), bytes_of(record));
    append_entry(tar, header("x", 600, '0', false), Bytes(600, 7));
    tar.resize(tar.size() + 1024, 0);
    return tar;
}

TEST(TarReader, ReadsEachRegularFileByItsPathInAnyPieces) {
    const Bytes tar = sample_tar();
    const std::string long_name = std::string(120, 'n') + ".bin";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{512}, std::size_t{513}, tar.size()}) {
        SCOPED_TRACE(piece);
        const Read r = read_tar(tar, piece);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.files.size(), 4u);
        EXPECT_EQ(r.files[0], std::make_tuple(std::string("fleet/a.bin"), bytes_of("01234567"), 10u));
        EXPECT_EQ(r.files[1], std::make_tuple(std::string("empty.bin"), Bytes{}, 0u));
        EXPECT_EQ(r.files[2], std::make_tuple(long_name, bytes_of("abc"), 3u));
        EXPECT_EQ(r.files[3], std::make_tuple(std::string("dir/from pax header.b"), Bytes(8, 7), 600u));
    }
}

TEST(TarReader, KeepsNoMoreThanAsked) {
    Bytes tar;
    append_entry(tar, header("big.bin", 5000, '0', true), Bytes(5000, 1));
    const Read r = read_tar(tar, 4096, 3584);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(std::get<1>(r.files[0]).size(), 3584u);
    EXPECT_EQ(std::get<2>(r.files[0]), 5000u);
}

TEST(TarReader, SaysWhatIsWrong) {
    const Bytes good = sample_tar();
    Bytes damaged = good;
    damaged[512 + 10] ^= 1;  // a.bin's header, its checksum no longer right
    Bytes cut(good.begin(), good.begin() + 512 * 9 + 100);
    const struct {
        const char* what;
        Bytes tar;
        std::string error;
    } cases[] = {
        {"not tar", Bytes(2048, 'x'), "not a tar archive"},
        {"a damaged header", damaged, "damaged: no tar header at byte 512"},
        {"cut short", cut, "ends in the middle of an entry, at byte 4708"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read_tar(c.tar, 1000);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}

// ---- hex dumps --------------------------------------------------------------

const Bytes kHello = bytes_of("Hello\nabcdefghijklmnopqrstu");

TEST(HexDump, WritesAsXxdAndXxdI) {
    EXPECT_EQ(hex_text(kHello),
              "00000000: 4865 6c6c 6f0a 6162 6364 6566 6768 696a  Hello.abcdefghij\n"
              "00000010: 6b6c 6d6e 6f70 7172 7374 75              klmnopqrstu\n");
    EXPECT_EQ(hex_text({}), "");
    EXPECT_EQ(c_array("1a-b.c.bin", kHello),
              "unsigned char __1a_b_c_bin[] = {\n"
              "  0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x0a, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66,\n"
              "  0x67, 0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f, 0x70, 0x71, 0x72,\n"
              "  0x73, 0x74, 0x75\n"
              "};\n"
              "unsigned int __1a_b_c_bin_len = 27;\n");
    EXPECT_EQ(c_array("e.bin", {}), "unsigned char e_bin[] = {\n};\nunsigned int e_bin_len = 0;\n");
}

TEST(HexDump, ReadsEachForm) {
    Bytes zeros(64, 0);
    zeros[63] = 0xff;
    const struct {
        const char* what;
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"xxd", hex_text(kHello), kHello},
        {"xxd -g1, CRLF", "00000000: 48 65 6c  Hel\r\n00000003: 6c 6f    lo\r\n", bytes_of("Hello")},
        {"hexdump -C",
         "00000000  48 65 6c 6c 6f 0a 61 62  63 64 65 66 67 68 69 6a  |Hello.abcdefghij|\n"
         "00000010  6b 6c 6d 6e 6f 70 71 72  73 74 75                 |klmnopqrstu|\n"
         "0000001b\n",
         kHello},
        {"hexdump -C's repeated lines",
         "00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
         "*\n"
         "00000030  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 ff  |................|\n"
         "00000040\n",
         zeros},
        {"plain", "48656c6c6f0a\n 6162 6364\n", bytes_of("Hello\nabcd")},
        {"plain, as xxd -p", "48656c6c6f0a6162636465666768696a6b6c6d6e6f7071727374\n75\n", kHello},
        {"C bytes", "0x48, 0x65,\n0x6c, 0x6c, 0x6f", bytes_of("Hello")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedDump d = parse_hex_dump(c.text, 3584);
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.bytes, c.bytes);
    }
}

TEST(HexDump, SaysWhatIsWrong) {
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"empty", " \n\n", "no hex digits"},
        {"words", "hello there", "line 1: not hex digits in pairs"},
        {"odd digits", "486", "line 1: not hex digits in pairs"},
        {"xxd, a gap", "00000000: 4865  He\n00000010: 6c6c  ll\n", "line 2: offset 00000010 does not follow the line before"},
        {"xxd, a bad line", "00000000: 4865  He\nzz\n", "line 2: not a line of xxd's dump"},
        {"hexdump, a star first", "*\n", "line 1: not hex digits in pairs"},
        {"hexdump, a star last",
         "00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n*\n",
         "line 2: \"*\" with no line after it to end it"},
        {"too long", "00000000: 0000 0000  ....\n*\n00100000\n", "line 3: not a line of xxd's dump"},
        {"past the limit", std::string(8000, '0'), "line 1: past 3584 bytes, larger than any CDU image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedDump d = parse_hex_dump(c.text, 3584);
        EXPECT_EQ(d.error, c.error);
        EXPECT_TRUE(d.bytes.empty());
    }
}

}  // namespace
}  // namespace velkan::test
