// The output buffer with kept text: the buffer's own text and the kept
// pieces reach the stream in the order they were written, whatever the
// stream, and through as many gathering writes as it takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "writers/output_buffer.h"

namespace velkan::test {
namespace {

// Room for 64 bytes of its own and for eight pieces: small, so that the
// writes below fill it many times over.
using SmallBuffer = OutputBuffer<64, 8>;

// Writes own text and kept text in turn, in the ways the writers do: n
// rounds of own text, then a kept piece, through a fresh Gathering each
// round. Returns what should come out.
std::string write_rounds(SmallBuffer& buffer, int n) {
    static const std::string kept[] = {"[kept one]", "", "[kept number three, longer than the rest]", "4"};
    std::string expected;
    for (int i = 0; i < n; ++i) {
        SmallBuffer::Gathering g = buffer.gather(16, 2);
        std::string own = "<";  // built up piece by piece: g++ 12 warns wrongly about "<" + ...
        own += std::to_string(i);
        own += '>';
        for (const char c : own) *g.p++ = c;
        expected += own;
        const std::string& k = kept[i % 4];
        g.keep(k.data(), k.size());
        expected += k;
        if (i % 3 == 0) {  // two kept pieces in a row, no own text between
            g.keep(kept[0].data(), kept[0].size());
            expected += kept[0];
        }
        buffer.commit(g);
        if (i % 5 == 0) {  // some plain text of the buffer's own too
            buffer.put("plain");
            expected += "plain";
        }
    }
    return expected;
}

std::string file_text(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    return text;
}

TEST(OutputBuffer, KeptTextGoesToAFileInOrder) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    static SmallBuffer buffer(file);
    buffer.restart(file);
    const std::string expected = write_rounds(buffer, 200);
    ASSERT_TRUE(buffer.flush());
    ASSERT_EQ(std::fflush(file), 0);
    EXPECT_EQ(file_text(file), expected);
    std::fclose(file);
}

// A stream with no file of its own (a string in memory) takes the pieces
// one by one, and the same text reaches it.
TEST(OutputBuffer, KeptTextGoesToAStreamWithoutAFileInOrder) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&text, &size);
    ASSERT_NE(memory, nullptr);
    static SmallBuffer buffer(memory);
    buffer.restart(memory);
    const std::string expected = write_rounds(buffer, 200);
    ASSERT_TRUE(buffer.flush());
    std::fclose(memory);
    EXPECT_EQ(std::string(text, size), expected);
    std::free(text);
}

// With no stream, kept text is copied into the buffer, where since() finds it.
TEST(OutputBuffer, KeptTextIsCopiedWhenThereIsNoStream) {
    static OutputBuffer<4096, 8> buffer(nullptr);
    buffer.restart(nullptr);
    const std::size_t mark = buffer.mark();
    auto g = buffer.gather(16, 3);
    *g.p++ = '(';
    g.keep("kept", 4);
    *g.p++ = ')';
    g.keep("!", 1);
    buffer.commit(g);
    EXPECT_EQ(buffer.since(mark), "(kept)!");
}

// What is left to write after a write that stopped short: the first piece
// not wholly taken, cut to its rest; pieces taken whole, even empty ones,
// are passed.
struct ShortWriteCase {
    const char* name;
    std::size_t written;
    std::size_t next;  // the index of the first piece left, or 4 for none
    std::string rest;  // what is left of that piece
};

void PrintTo(const ShortWriteCase& c, std::ostream* os) { *os << c.name; }

class ShortWrite : public ::testing::TestWithParam<ShortWriteCase> {};

TEST_P(ShortWrite, GoesOnFromTheFirstByteNotTaken) {
    char a[] = "abc", c[] = "defgh", d[] = "ij";
    iovec pieces[4] = {{a, 3}, {c, 0}, {c, 5}, {d, 2}};
    iovec* next = pieces;
    std::size_t left = 4;
    skip_written(next, left, GetParam().written);
    EXPECT_EQ(next - pieces, static_cast<std::ptrdiff_t>(GetParam().next));
    EXPECT_EQ(left, 4 - GetParam().next);
    if (left > 0) {
        EXPECT_EQ(std::string(static_cast<char*>(next->iov_base), next->iov_len), GetParam().rest);
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, ShortWrite,
                         ::testing::Values(ShortWriteCase{"Nothing", 0, 0, "abc"},
                                           ShortWriteCase{"PartOfTheFirst", 2, 0, "c"},
                                           ShortWriteCase{"TheFirstAndTheEmptyOne", 3, 2, "defgh"},
                                           ShortWriteCase{"IntoTheThird", 5, 2, "fgh"},
                                           ShortWriteCase{"UpToTheLast", 8, 3, "ij"},
                                           ShortWriteCase{"AllButOneByte", 9, 3, "j"},
                                           ShortWriteCase{"All", 10, 4, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkan::test
