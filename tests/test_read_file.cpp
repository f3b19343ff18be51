// Reading a whole file: up to the limit and not a byte past it, however the
// bytes come (a file, a pipe in pieces), and a read that fails is no end of
// file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "cli/read_file.h"
#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes counting(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Around the size of one read (64 KiB) and around the limit of an image file.
TEST(ReadWhole, TakesAFileUpToTheLimitAndNoMore) {
    TempDir dir;
    const std::string path = dir.file("file");
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, kMaxImageFile - 1, kMaxImageFile, kMaxImageFile + 1}) {
        const Bytes bytes = counting(size);
        write_file(path, bytes);
        const WholeFile read = read_whole(path.c_str());
        if (size <= kMaxImageFile) {
            EXPECT_EQ(read.status, ReadStatus::Read) << size;
            EXPECT_EQ(read.bytes, bytes) << size;
        } else {
            EXPECT_EQ(read.status, ReadStatus::TooLarge) << size;
            EXPECT_TRUE(read.bytes.empty()) << size;
        }
    }
    // A limit of its own, such as a document's.
    write_file(path, counting(70000));
    EXPECT_EQ(read_whole(path.c_str(), 70000).status, ReadStatus::Read);
    EXPECT_EQ(read_whole(path.c_str(), 69999).status, ReadStatus::TooLarge);
}

// A pipe gives its bytes in pieces; all of them are read, to the writer's end.
TEST(ReadWhole, TakesAPipeInPieces) {
    for (const std::size_t limit : {std::size_t{200000}, std::size_t{199999}}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const Bytes bytes = counting(200000);
        std::thread writer([&] {
            for (std::size_t at = 0; at < bytes.size(); at += 1000)
                if (write(ends[1], bytes.data() + at, 1000) != 1000) break;
            close(ends[1]);
        });
        const WholeFile read = read_whole(ends[0], limit);
        if (read.status == ReadStatus::TooLarge) {
            // The writer is not left blocked on a full pipe.
            char drain[4096];
            while (::read(ends[0], drain, sizeof drain) > 0) {
            }
        }
        writer.join();
        close(ends[0]);
        if (limit == bytes.size()) {
            EXPECT_EQ(read.status, ReadStatus::Read);
            EXPECT_EQ(read.bytes, bytes);
        } else {
            EXPECT_EQ(read.status, ReadStatus::TooLarge);
        }
    }
}

TEST(ReadWhole, ReadsFromWhereTheDescriptorStands) {
    TempDir dir;
    const std::string path = dir.file("file");
    const Bytes bytes = counting(3584);
    write_file(path, bytes);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 2048, SEEK_SET), 2048);
    const WholeFile read = read_whole(fd);
    close(fd);
    EXPECT_EQ(read.status, ReadStatus::Read);
    EXPECT_EQ(read.bytes, Bytes(bytes.begin() + 2048, bytes.end()));
}

TEST(ReadWhole, AFailedReadIsNoEndOfFile) {
    TempDir dir;
    const WholeFile directory = read_whole(dir.path().c_str());
    EXPECT_EQ(directory.status, ReadStatus::Failed);
    EXPECT_EQ(directory.error, EISDIR);
    const WholeFile missing = read_whole(dir.file("missing").c_str());
    EXPECT_EQ(missing.status, ReadStatus::Failed);
    EXPECT_EQ(missing.error, ENOENT);
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const WholeFile descriptor = read_whole(fd);
    close(fd);
    EXPECT_EQ(descriptor.status, ReadStatus::Failed);
    EXPECT_EQ(descriptor.error, EISDIR);
}

}  // namespace
}  // namespace velkan::test
