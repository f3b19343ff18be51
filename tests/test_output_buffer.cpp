// The output buffer: text claimed, put and committed reaches a file
// descriptor, memory of a fixed size or a string in the order it was
// written, however small the buffer; a write that fails is told with its
// errno and nothing is written after it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "writers/output_buffer.h"

namespace velkan::test {
namespace {

// Writes n rounds of text in the ways the writers do - text claimed and
// committed, single characters, and texts put whole, some longer than a
// small buffer - and returns what should come out.
std::string write_rounds(OutputBuffer& buffer, int n) {
    std::string expected;
    for (int i = 0; i < n; ++i) {
        std::string own = "<";  // built up piece by piece: g++ 12 warns wrongly about "<" + ...
        own += std::to_string(i);
        own += '>';
        char* p = buffer.claim(own.size());
        for (const char c : own) *p++ = c;
        buffer.commit(p);
        expected += own;
        buffer.put(',');
        expected += ',';
        if (i % 7 == 0) {
            const std::string long_text(100 + i, static_cast<char>('a' + i % 26));
            buffer.put(long_text);
            expected += long_text;
        }
    }
    return expected;
}

std::string fd_text(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

TEST(OutputBuffer, TextReachesAFileDescriptorInOrder) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    char memory[64];  // small, so that the rounds fill it many times over
    OutputBuffer buffer;
    buffer.start(fileno(file), memory, sizeof memory);
    const std::string expected = write_rounds(buffer, 300);
    ASSERT_TRUE(buffer.flush());
    EXPECT_EQ(buffer.error(), 0);
    EXPECT_EQ(fd_text(fileno(file)), expected);
    std::fclose(file);
}

// A buffer with no file descriptor keeps what fits; text claimed at once is
// kept whole or lost whole (with everything before it), never written past
// the memory's end.
TEST(OutputBuffer, MemoryKeepsWhatFitsAndLosesTheRestWhole) {
    char memory[100];
    OutputBuffer buffer;
    buffer.start(-1, memory, sizeof memory);
    const std::string text(40, 'x');
    std::size_t mark = buffer.mark();
    buffer.put(text);
    buffer.put(text);
    EXPECT_EQ(buffer.since(mark), text + text);
    EXPECT_TRUE(buffer.flush());
    buffer.claim(40);  // the third does not fit
    mark = buffer.mark();
    buffer.put(text);
    EXPECT_EQ(buffer.since(mark), text);
    EXPECT_EQ(buffer.mark(), 40u);  // only the last is left
    EXPECT_FALSE(buffer.flush());
    EXPECT_EQ(buffer.error(), ENOBUFS);
    buffer.restart();
    EXPECT_EQ(buffer.mark(), 0u);
    EXPECT_TRUE(buffer.flush());
}

// A string grows as needed and holds the text, after what it held, once
// the buffer is flushed or destroyed; more text may follow a flush.
TEST(OutputBuffer, AStringTakesTheTextAfterWhatItHeld) {
    std::string text = "before|";
    std::string expected = text;
    {
        OutputBuffer buffer(text);
        expected += write_rounds(buffer, 300);
        ASSERT_TRUE(buffer.flush());
        EXPECT_EQ(text, expected);
        buffer.put("after");
        expected += "after";
    }
    EXPECT_EQ(text, expected);
}

// The write that fails is told by its errno; nothing is written after it.
TEST(OutputBuffer, AFailedWriteIsToldByItsErrno) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    char memory[64];
    OutputBuffer buffer;
    buffer.start(fileno(full), memory, sizeof memory);
    write_rounds(buffer, 50);
    EXPECT_FALSE(buffer.flush());
    EXPECT_EQ(buffer.error(), ENOSPC);
    std::fclose(full);
    EXPECT_EQ(write_all(-1, "x", 1), EBADF);
    EXPECT_EQ(write_all(-1, "", 0), 0);  // nothing to write: no call at all
}

}  // namespace
}  // namespace velkan::test
