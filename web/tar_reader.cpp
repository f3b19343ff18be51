#include "web/tar_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace velkan {

namespace {

constexpr std::size_t kBlock = 512;

// A header's number: octal digits (with spaces or NULs about them), or
// GNU's base-256 form, its first byte's high bit set.
std::optional<std::uint64_t> number(const std::uint8_t* p, std::size_t size) {
    if ((p[0] & 0x80) != 0) {
        std::uint64_t n = p[0] & 0x7f;
        for (std::size_t i = 1; i < size; ++i) {
            if (n >> 56 != 0) return std::nullopt;
            n = n << 8 | p[i];
        }
        return n;
    }
    std::size_t i = 0;
    while (i < size && (p[i] == ' ' || p[i] == 0)) ++i;
    std::uint64_t n = 0;
    bool any = false;
    for (; i < size && p[i] >= '0' && p[i] <= '7'; ++i) {
        n = n * 8 + (p[i] - '0');
        any = true;
    }
    for (; i < size; ++i)
        if (p[i] != ' ' && p[i] != 0) return std::nullopt;
    if (!any) return 0;
    return n;
}

std::string_view field(const std::uint8_t* p, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(p);
    return {text, strnlen(text, size)};
}

bool checksum_ok(const std::uint8_t* b) {
    const std::optional<std::uint64_t> stored = number(b + 148, 8);
    if (!stored) return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : b[i];
    return sum == *stored;
}

// A pax header's path: records of "LENGTH KEY=VALUE\n".
std::string pax_path(std::string_view records) {
    std::string path;
    while (!records.empty()) {
        std::size_t length = 0, i = 0;
        while (i < records.size() && records[i] >= '0' && records[i] <= '9') length = length * 10 + (records[i++] - '0');
        if (length == 0 || length > records.size() || i >= length || records[i] != ' ') break;
        const std::string_view record = records.substr(i + 1, length - i - 2);  // less the newline
        if (record.starts_with("path=")) path = record.substr(5);
        records.remove_prefix(length);
    }
    return path;
}

}  // namespace

TarReader::TarReader(std::size_t keep, Entry entry) : keep_(keep), entry_(std::move(entry)) {}

bool TarReader::feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (state_ == State::Failed) return false;
        if (state_ == State::End) return true;  // what follows the end is padding
        if (pending_size_ == 0 && bytes.size() >= kBlock) {
            if (!block(bytes.data())) return false;
            bytes = bytes.subspan(kBlock);
            continue;
        }
        const std::size_t n = std::min(kBlock - pending_size_, bytes.size());
        std::memcpy(pending_ + pending_size_, bytes.data(), n);
        pending_size_ += n;
        bytes = bytes.subspan(n);
        if (pending_size_ == kBlock) {
            pending_size_ = 0;
            if (!block(pending_)) return false;
        }
    }
    return state_ != State::Failed;
}

bool TarReader::finish() {
    if (state_ == State::Failed) return false;
    // An archive may end without its two blocks of zeros, but not within
    // an entry.
    if (state_ == State::Header || state_ == State::End) {
        if (pending_size_ == 0) return true;
    }
    error_ = "ends in the middle of an entry, at byte " + std::to_string(at_ + pending_size_);
    state_ = State::Failed;
    return false;
}

bool TarReader::block(const std::uint8_t* b) {
    const std::uint64_t at = at_;
    at_ += kBlock;
    if (state_ == State::Header) {
        if (std::all_of(b, b + kBlock, [](std::uint8_t c) { return c == 0; })) {
            // Two blocks of zeros end the archive; one alone is passed over.
            if (at > 0) state_ = State::End;
            return true;
        }
        if (!header(b)) {
            error_ = at == 0 ? std::string("not a tar archive")
                             : "damaged: no tar header at byte " + std::to_string(at);
            state_ = State::Failed;
            return false;
        }
        return true;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, remaining_));
    if (state_ == State::File) {
        const std::size_t room = keep_ > data_.size() ? keep_ - data_.size() : 0;
        data_.insert(data_.end(), b, b + std::min(n, room));
    } else if (state_ == State::LongName || state_ == State::Pax) {
        if (data_.size() < (std::size_t{1} << 20)) data_.insert(data_.end(), b, b + n);
    }
    remaining_ -= n;
    if (remaining_ == 0) entry_done();
    return true;
}

bool TarReader::header(const std::uint8_t* b) {
    if (!checksum_ok(b)) return false;
    const std::optional<std::uint64_t> size = number(b + 124, 12);
    if (!size) return false;
    const char type = static_cast<char>(b[156]);
    const bool ustar = std::memcmp(b + 257, "ustar\0", 6) == 0;  // POSIX; GNU's is "ustar  \0"
    std::string path;
    if (!next_path_.empty()) {
        path = std::move(next_path_);
        next_path_.clear();
    } else {
        const std::string_view prefix = ustar ? field(b + 345, 155) : std::string_view{};
        if (!prefix.empty()) path.append(prefix).append("/");
        path.append(field(b, 100));
    }
    size_ = *size;
    remaining_ = *size;
    data_.clear();
    if (type == '0' || type == '\0' || type == '7') {
        state_ = State::File;
        path_ = std::move(path);
    } else if (type == 'L') {
        state_ = State::LongName;
    } else if (type == 'x') {
        state_ = State::Pax;
    } else {
        state_ = State::Skip;  // a directory, a link, a global pax header, ...
    }
    // Long names and pax paths are for the entry after them, whatever it is.
    if (type != 'L' && type != 'x' && type != 'K') next_path_.clear();
    if (remaining_ == 0) entry_done();
    return true;
}

void TarReader::entry_done() {
    if (state_ == State::File) {
        ++files_;
        entry_(path_, data_, size_);
    } else if (state_ == State::LongName) {
        next_path_.assign(field(data_.data(), data_.size()));
    } else if (state_ == State::Pax) {
        next_path_ = pax_path({reinterpret_cast<const char*>(data_.data()), data_.size()});
    }
    data_.clear();
    state_ = State::Header;
}

}  // namespace velkan
