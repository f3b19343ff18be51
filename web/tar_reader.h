#pragma once
// Reads a tar archive as it arrives, in pieces of any size, and gives each
// regular file in it: its path in the archive, its first bytes (as many as
// are kept) and its length. The forms `tar cf` writes are read: ustar (with
// its prefix), GNU (with its long names) and POSIX (pax headers' paths).
// Every other entry (a directory, a link, a device) is passed over.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkan {

class TarReader {
public:
    using Entry = std::function<void(std::string_view path, std::span<const std::uint8_t> head, std::uint64_t size)>;

    // `keep`: how many of each file's first bytes `entry` is given.
    TarReader(std::size_t keep, Entry entry);

    // The archive's next bytes. False once it is found not to be a tar
    // archive, or damaged; error() then says where.
    bool feed(std::span<const std::uint8_t> bytes);
    // The archive ended: false when it ended inside an entry (error() says so).
    bool finish();

    const std::string& error() const { return error_; }
    std::uint64_t files() const { return files_; }

private:
    bool block(const std::uint8_t* b);
    bool header(const std::uint8_t* b);
    void entry_done();

    enum class State { Header, File, LongName, Pax, Skip, End, Failed };
    std::size_t keep_;
    Entry entry_;
    State state_ = State::Header;
    std::uint8_t pending_[512];
    std::size_t pending_size_ = 0;
    std::uint64_t at_ = 0;         // the offset of the next block in the archive
    std::uint64_t remaining_ = 0;  // of the entry's data
    std::uint64_t size_ = 0;
    std::string path_;
    std::string next_path_;  // from a GNU long name or a pax header, for the next entry
    std::vector<std::uint8_t> data_;
    std::uint64_t files_ = 0;
    std::string error_;
};

}  // namespace velkan
