// Loading from a stream: what the companions need to tell a failing read
// from a short file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "cli/load_image.h"
#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

struct StreamCase {
    const char* name;
    const char* mode;   // how the stream is opened
    bool directory;     // open the directory itself rather than a file in it
    bool opened;
    int error;
    int read_error;
    std::size_t bytes_read;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class LoadStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LoadStream, RecordsWhyTheReadStopped) {
    const StreamCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.file("image.bin");
    write_file(file, std::vector<std::uint8_t>(2500, 7));
    std::FILE* stream = std::fopen(c.directory ? dir.path().c_str() : file.c_str(), c.mode);
    ASSERT_NE(stream, nullptr);
    CduImage image;
    image.fill(1);
    const LoadResult r = load_image(stream, image);
    std::fclose(stream);
    EXPECT_EQ(r.opened, c.opened);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.read_error, c.read_error);
    EXPECT_EQ(r.bytes_read(), c.bytes_read);
    EXPECT_EQ(image[c.bytes_read], 0);  // beyond what was read, the image is zero
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LoadStream,
    ::testing::Values(StreamCase{"ShortFile", "rb", false, true, 0, 0, 2500},
                      // A stream open only for writing cannot be read at all.
                      StreamCase{"WriteOnly", "ab", false, true, 0, EBADF, 0},
                      StreamCase{"Directory", "rb", true, false, EISDIR, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The image holds the file's bytes and zeros after them, whatever it held
// before, down to a file one byte short of a chunk's end.
TEST(LoadImage, WhatTheFileDoesNotSupplyIsZero) {
    TempDir dir;
    for (const std::size_t length : {0u, 1u, 2047u, 2048u, 2049u, 3583u, 3584u}) {
        write_file(dir.file("image.bin"), std::vector<std::uint8_t>(length, 7));
        CduImage image;
        image.fill(0xEE);
        load_image(dir.file("image.bin").c_str(), image);
        for (std::size_t i = 0; i < kImageSize; ++i)
            ASSERT_EQ(image[i], i < length ? 7 : 0) << "byte " << i << " of a file of " << length;
    }
}

// A measured load counts the whole of a regular file, which tells its size;
// a stream without one (here one in memory) is read one byte past the
// image, so that a longer one, which might never end, is kLengthPastImage.
TEST(LoadLength, MeasuredIsTheWholeFile) {
    TempDir dir;
    for (const std::size_t length : {0u, 2048u, 3583u, 3584u, 5000u, 100000u}) {
        const std::vector<std::uint8_t> bytes(length, 7);
        write_file(dir.file("image.bin"), bytes);
        CduImage image;
        const std::string path = dir.file("image.bin");
        EXPECT_EQ(load_image(path.c_str(), image, FileLength::Measured).file_length, length);
        EXPECT_EQ(load_image(path.c_str(), image).file_length, 0u);

        std::vector<std::uint8_t> buffer = bytes;
        buffer.push_back(0);  // fmemopen needs a buffer of at least one byte
        std::FILE* memory = fmemopen(buffer.data(), length, "rb");
        ASSERT_NE(memory, nullptr);
        const LoadResult r = load_image(memory, image, FileLength::Measured);
        std::fclose(memory);
        EXPECT_EQ(r.file_length, length <= kImageSize ? length : kLengthPastImage);
        EXPECT_EQ(r.bytes_read(), std::min<std::size_t>(length, kImageSize));
        EXPECT_EQ(r.read_error, 0);
    }
}

}  // namespace
}  // namespace velkan::test
