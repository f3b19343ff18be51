#include "cli/fleet_blocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "writers/file_name.h"
#include "writers/json_writer.h"

namespace velkan {

namespace {

// Hands each whole line of bytes, with its newline, to line(): a line that
// came in pieces is kept in partial until its newline comes; the bytes
// after the last newline wait there for the next piece.
template <typename Line>
void split_lines(std::string& partial, std::string_view bytes, Line&& line) {
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        if (newline == std::string_view::npos) {
            partial.append(bytes);
            return;
        }
        const std::string_view piece = bytes.substr(0, newline + 1);
        bytes.remove_prefix(newline + 1);
        if (partial.empty()) {
            line(piece);
        } else {
            partial.append(piece);
            line(partial);
            partial.clear();
        }
    }
}

// Decimal digits at the start of text, taken off it: false when there are
// none. A number too large for 64 bits saturates, which is no block's
// number and no status that stands.
bool take_number(std::string_view& text, std::uint64_t& value) noexcept {
    std::size_t n = 0;
    value = 0;
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        const auto digit = static_cast<std::uint64_t>(text[n] - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
        ++n;
    }
    text.remove_prefix(n);
    return n > 0;
}

bool take(std::string_view& text, std::string_view start) noexcept {
    if (!text.starts_with(start)) return false;
    text.remove_prefix(start.size());
    return true;
}

// "\x1eB K\n": the block K begins.
bool begin_frame(std::string_view text, std::uint64_t& block) noexcept {
    return take(text, "\x1e" "B ") && take_number(text, block) && text == "\n";
}

// "\x1eE K S\n": the block K ended with status S.
bool end_frame(std::string_view text, std::uint64_t& block, std::uint64_t& status) noexcept {
    return take(text, "\x1e" "E ") && take_number(text, block) && take(text, " ") &&
           take_number(text, status) && text == "\n";
}

// A field of the job log as a number, as far as it reads as one: an
// optional minus sign and digits, else 0.
long long log_number(std::string_view text) noexcept {
    constexpr std::uint64_t kLongLongMax = ~std::uint64_t{0} >> 1;
    const bool negative = take(text, "-");
    std::uint64_t value = 0;
    take_number(text, value);
    const auto magnitude = static_cast<long long>(value < kLongLongMax ? value : kLongLongMax);
    return negative ? -magnitude : magnitude;
}

void append_number(std::string& text, std::uint64_t value) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    text.append(digits, static_cast<std::size_t>(n));
}

// pread(2) of exactly n bytes at the offset, again after a signal or a
// short read: false when they are not all there.
bool read_at(int fd, char* memory, std::size_t n, std::uint64_t offset) noexcept {
    while (n > 0) {
        const ssize_t got = ::pread(fd, memory, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        memory += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool index_entry(int fd, std::uint64_t path, std::uint64_t& offset) noexcept {
    unsigned char bytes[8];
    if (!read_at(fd, reinterpret_cast<char*>(bytes), sizeof bytes, path * 8)) return false;
    offset = 0;
    for (int i = 7; i >= 0; --i) offset = offset << 8 | bytes[i];
    return true;
}

// The start of the message velkan-json gives for a path it cannot read.
std::string unreadable_message_start(std::string_view path) {
    if (path == "-") return "velkan-json: standard input ";  // claimed by the list itself
    return "velkan-json: " + shown_name(path) + ": ";
}

void append_path_count(std::string& text, std::uint64_t count) {
    append_number(text, count);
    text += count == 1 ? " path" : " paths";
}

}  // namespace

bool block_stands(const FleetBlocks& blocks, std::uint64_t block, std::uint64_t status,
                  std::uint64_t documents) noexcept {
    const std::uint64_t paths = blocks.paths(block);
    return (status == 0 && documents == paths) || (status == 2 && documents <= paths);
}

void ListCopy::read(std::string_view bytes) noexcept {
    while (!bytes.empty() && !given_up_) {
        const std::size_t at = bytes.find(separator_);
        add(bytes.substr(0, at));
        if (at == std::string_view::npos) return;
        end_entry();
        bytes.remove_prefix(at + 1);
    }
}

void ListCopy::end() noexcept {
    if (entry_bytes_ > 0 && !given_up_) end_entry();
}

void ListCopy::add(std::string_view part) noexcept {
    if (part.empty()) return;
    if (entry_bytes_ <= kLongestListedPath) {
        const std::size_t kept = std::min(part.size(), kLongestListedPath - length_);
        std::memcpy(entry_ + length_, part.data(), kept);
        length_ += kept;
        if (entry_bytes_ + part.size() > kLongestListedPath) {
            ++left_out_;
            if (list_name_ != nullptr)
                say_path_too_long(kFleetProgram, list_name_, separator_, entries_ + 1, {entry_, length_});
        }
    }
    entry_bytes_ += part.size();
    if (entry_bytes_ > kLongestSkippedEntry) {
        given_up_ = true;
        if (list_name_ != nullptr) say_entry_without_end(kFleetProgram, list_name_, separator_, entries_ + 1);
    }
}

void ListCopy::end_entry() noexcept {
    ++entries_;
    if (entry_bytes_ > 0 && entry_bytes_ <= kLongestListedPath) {
        ++paths_;
        if (entry_[0] != '/') relative_ = true;
        if (index_ != nullptr) {
            char* p = index_->claim(8);
            for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(copied_ >> (8 * i) & 0xff);
            index_->commit(p + 8);
        }
        copy_.put({entry_, length_});
        copy_.put(separator_);
        copied_ += length_ + 1;
    }
    entry_bytes_ = 0;
    length_ = 0;
}

bool FleetPathFiles::paths(const FleetBlocks& blocks, std::uint64_t block, std::vector<std::string>& paths) {
    paths.clear();
    if (block < 1 || block > blocks.count()) return false;
    const std::uint64_t first = blocks.first(block) - 1;
    const std::uint64_t after = first + blocks.paths(block);
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (!index_entry(index_, first, start)) return false;
    if (after < blocks.total) {
        if (!index_entry(index_, after, end)) return false;
    } else {
        struct stat st;
        if (::fstat(list_, &st) != 0) return false;
        end = static_cast<std::uint64_t>(st.st_size);
    }
    if (end < start) return false;
    std::string text(static_cast<std::size_t>(end - start), '\0');
    if (!read_at(list_, text.data(), text.size(), start)) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t at = rest.find(separator_);
        paths.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at == std::string_view::npos ? rest.size() : at + 1);
    }
    if (paths.size() != blocks.paths(block)) {
        paths.clear();
        return false;
    }
    return true;
}

bool is_document_of(std::string_view line, std::string_view path) {
    std::uint64_t version = 0;
    if (!take(line, "{\"format_version\":") || !take_number(line, version) || !take(line, ",\"file\":"))
        return false;
    std::string name;
    {
        JsonWriter json(name, JsonWriter::Layout::Compact);
        json.string(path);
        json.flush();
    }
    return take(line, name) && line.starts_with(",");
}

TryVerdict account_for_try(std::span<const std::string> paths, std::span<const std::string_view> documents,
                           std::span<const std::string_view> messages, std::uint64_t status) {
    TryVerdict verdict;
    if (status != 0 && status != 2) {
        verdict.reason = "exit status ";
        append_number(verdict.reason, status);
        return verdict;
    }
    // Each document names the next path, or one further on: the paths
    // between must then be named by a message.
    std::vector<std::size_t> unread;
    std::size_t next = 0;
    for (std::size_t line = 0; line < documents.size(); ++line) {
        std::size_t at = next;
        while (at < paths.size() && !is_document_of(documents[line], paths[at])) ++at;
        if (at == paths.size()) {
            verdict.reason = "its output does not account for its paths: its line ";
            append_number(verdict.reason, line + 1);
            if (next < paths.size()) {
                verdict.reason += " is the document neither of ";
                verdict.reason += shown_name(paths[next]);
                verdict.reason += " (path ";
                append_number(verdict.reason, next + 1);
                verdict.reason += " of the block) nor of a later path";
            } else {
                verdict.reason += " is one more than its paths";
            }
            return verdict;
        }
        for (; next < at; ++next) unread.push_back(next);
        next = at + 1;
    }
    for (; next < paths.size(); ++next) unread.push_back(next);
    // velkan-json names the paths it cannot read in list order.
    std::size_t named = 0;
    std::vector<std::size_t> silent;
    for (const std::size_t path : unread) {
        const std::string start = unreadable_message_start(paths[path]);
        std::size_t at = named;
        while (at < messages.size() && !messages[at].starts_with(start)) ++at;
        if (at == messages.size()) {
            silent.push_back(path);
            continue;
        }
        named = at + 1;
    }
    if (!silent.empty()) {
        verdict.reason = "its output does not account for its paths: ";
        append_path_count(verdict.reason, silent.size());
        verdict.reason += " of ";
        append_number(verdict.reason, paths.size());
        verdict.reason += " with neither a document nor a message, the first ";
        verdict.reason += shown_name(paths[silent.front()]);
        verdict.reason += ", and exit status ";
        append_number(verdict.reason, status);
        return verdict;
    }
    if (status == 0 && !unread.empty()) {
        verdict.reason = "its output does not account for its paths: exit status 0, yet ";
        append_path_count(verdict.reason, unread.size());
        verdict.reason += " named as not read";
        return verdict;
    }
    verdict.stands = true;
    return verdict;
}

void TryFrames::read(std::string_view bytes) {
    split_lines(partial_, bytes, [this](std::string_view text) { line(text); });
}

void TryFrames::line(std::string_view text) {
    if (broken_) return;
    if (!begun_) {
        // Only a frame that starts a line begins the try.
        std::uint64_t block = 0;
        if (begin_frame(text, block)) {
            begun_ = true;
            block_ = block;
        }
        return;
    }
    if (ended_) {
        broken_ = true;  // anything after the end
        return;
    }
    if (text.find(kFrameMark) != std::string_view::npos && text.front() != kFrameMark) {
        broken_ = true;  // a line cut off by a frame
        return;
    }
    if (text.front() == kFrameMark) {
        std::uint64_t block = 0;
        std::uint64_t status = 0;
        if (take(text, "\x1e" "M ")) {
            messages_.emplace_back(text.substr(0, text.size() - 1));
        } else if (end_frame(text, block, status) && block == block_) {
            ended_ = true;
            status_ = status;
        } else {
            broken_ = true;
        }
        return;
    }
    documents_.append(text);
    document_ends_.push_back(documents_.size());
}

void TryFrames::end() {
    if (!partial_.empty()) broken_ = true;  // a line without its newline
    partial_.clear();
    whole_ = begun_ && ended_ && !broken_;
    document_lines_.clear();
    std::size_t start = 0;
    for (const std::size_t end : document_ends_) {
        document_lines_.emplace_back(std::string_view(documents_).substr(start, end - start));
        start = end;
    }
    message_views_.assign(messages_.begin(), messages_.end());
}

void FrameReader::read(std::string_view bytes) {
    split_lines(partial_, bytes, [this](std::string_view text) { line(text); });
}

void FrameReader::end() {
    partial_.clear();  // a line without its newline is no document, and no frame
    drop();
    while (!held_.empty()) write_held(held_.begin()->first);
}

void FrameReader::stand(std::uint64_t block) {
    if (block != next_) {
        Held& held = held_[block];
        if (!hold_dir_.empty()) {
            const std::string path = hold_dir_ + "/" + std::to_string(block);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // A block that cannot wait in a file waits in memory.
            held.in_file = fd >= 0 && write_all(fd, documents_.data(), documents_.size()) == 0;
            if (fd >= 0 && ::close(fd) != 0) held.in_file = false;
        }
        if (!held.in_file) held.documents = std::move(documents_);
        return;
    }
    out_.put(documents_);
    out_.flush();
    ++next_;
    while (!held_.empty() && held_.begin()->first == next_) write_held(next_);
}

void FrameReader::write_held(std::uint64_t block) {
    const auto at = held_.find(block);
    if (at->second.in_file) {
        const std::string path = hold_dir_ + "/" + std::to_string(block);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char memory[65536];
        ssize_t n = 0;
        while (fd >= 0 && ((n = ::read(fd, memory, sizeof memory)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0) out_.put(std::string_view(memory, static_cast<std::size_t>(n)));
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
    } else {
        out_.put(at->second.documents);
    }
    out_.flush();
    held_.erase(at);
    next_ = block + 1;
}

void FrameReader::drop() noexcept {
    open_ = 0;
    documents_.clear();
    document_count_ = 0;
}

void FrameReader::line(std::string_view text) {
    // A frame after the start of the line: the line before it was cut off.
    const std::size_t mark = text.find(kFrameMark);
    if (mark != std::string_view::npos && mark > 0) {
        drop();
        text.remove_prefix(mark);
    }
    if (text.front() == kFrameMark) {
        std::uint64_t block = 0;
        std::uint64_t status = 0;
        if (begin_frame(text, block)) {
            drop();
            if (block >= 1 && block <= blocks_.count()) open_ = block;
        } else if (end_frame(text, block, status) && open_ != 0 && block == open_ && !stood(block) &&
                   block_stands(blocks_, block, status, document_count_)) {
            status_[block] = static_cast<signed char>(status);
            stand(block);
            drop();
        } else {
            drop();  // an end that does not close what came, or no frame at all
        }
        return;
    }
    if (open_ != 0) {
        documents_.append(text);
        ++document_count_;
    }
}

std::map<std::uint64_t, FleetTry> last_tries(std::string_view joblog) {
    std::map<std::uint64_t, FleetTry> tries;
    // The first line names the columns.
    const std::size_t columns = joblog.find('\n');
    joblog.remove_prefix(columns == std::string_view::npos ? joblog.size() : columns + 1);
    while (!joblog.empty()) {
        std::string_view line = joblog.substr(0, joblog.find('\n'));
        joblog.remove_prefix(line.size() < joblog.size() ? line.size() + 1 : line.size());
        std::string_view fields[8];
        std::size_t n = 0;
        while (n < 8) {
            const std::size_t tab = line.find('\t');
            fields[n++] = line.substr(0, tab);
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
        std::uint64_t block = 0;
        std::string_view seq = fields[0];
        if (n < 8 || !take_number(seq, block) || !seq.empty()) continue;
        tries[block] = FleetTry{std::string(fields[1]), std::string(fields[3]), std::string(fields[6]),
                                std::string(fields[7])};
    }
    return tries;
}

namespace {

// Seconds as the job log gives them ("     3.012"): the whole part.
std::uint64_t log_seconds(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::uint64_t value = 0;
    take_number(text, value);
    return value;
}

// How the block's last try ended, as said in the account.
void append_last_try(std::string& messages, std::uint64_t block, const FleetEnd& end) {
    const auto last = end.tries.find(block);
    if (last == end.tries.end()) {
        messages += end.stopped.empty() ? "it did not run" : "it had not ended when the run was stopped";
        return;
    }
    const FleetTry& t = last->second;
    messages += "its last try, on ";
    // The login's last word: the host, after the program that runs ssh.
    const std::size_t space = t.host.find_last_of(' ');
    messages += space == std::string::npos ? t.host : t.host.substr(space + 1);
    messages += ": ";
    const long long exit_value = log_number(t.exit_value);
    if (log_number(t.signal) != 0) {
        if (end.timeout != 0 && log_seconds(t.runtime) >= end.timeout) {
            messages += "it ran out of its time limit of ";
            append_number(messages, end.timeout);
            messages += " s";
        } else if (!end.stopped.empty()) {
            messages += "stopped with the run";
        } else {
            messages += "killed by signal ";
            messages += t.signal;
        }
    } else if (exit_value == kTryRefused && end.refused.count(block) != 0) {
        messages += end.refused.at(block);
    } else if (exit_value == 0 || exit_value == 2 || exit_value == kTryCutShort) {
        // velkan-json ended as it does when it wrote all it could, or the
        // frames did not come whole.
        messages += "its output was cut short";
    } else {
        messages += "exit status ";
        messages += t.exit_value;
    }
}

}  // namespace

int account_for_blocks(const FrameReader& frames, const FleetEnd& end, std::string& messages) {
    const FleetBlocks& blocks = frames.blocks();
    std::uint64_t missing = 0;
    std::uint64_t failed = 0;
    bool trouble = false;
    if (!end.stopped.empty()) {
        messages += kFleetProgram;
        messages += ": stopped by ";
        messages += end.stopped;
        messages += ": what had been written stays\n";
    }
    std::vector<std::string> paths;
    for (std::uint64_t block = 1; block <= blocks.count(); ++block) {
        if (frames.stood(block)) {
            trouble = trouble || frames.status(block) != 0;
            continue;
        }
        const std::uint64_t count = blocks.paths(block);
        const std::uint64_t first = blocks.first(block);
        messages += kFleetProgram;
        messages += ": block ";
        append_number(messages, block);
        messages += " of ";
        append_number(messages, blocks.count());
        messages += ", paths ";
        append_number(messages, first);
        messages += " to ";
        append_number(messages, first + count - 1);
        messages += " of the list: no documents (";
        append_last_try(messages, block, end);
        messages += ")\n";
        if (end.paths != nullptr && end.paths->paths(blocks, block, paths)) {
            for (const std::string& path : paths) {
                messages += kFleetProgram;
                messages += ": ";
                messages += shown_name(path);
                messages += ": missing\n";
            }
        }
        missing += count;
        ++failed;
    }
    if (failed == 0) return trouble ? kFleetTrouble : kFleetAllWritten;
    messages += kFleetProgram;
    messages += ": ";
    append_number(messages, missing);
    messages += " of ";
    append_number(messages, blocks.total);
    messages += " documents are missing, in ";
    append_number(messages, failed);
    messages += " of ";
    append_number(messages, blocks.count());
    messages += " blocks\n";
    return kFleetDocumentsMissing;
}

void FleetMessages::read(std::string_view bytes) {
    split_lines(partial_, bytes, [this](std::string_view text) { line(text); });
}

void FleetMessages::end() {
    if (!partial_.empty()) {
        partial_ += '\n';
        line(partial_);
        partial_.clear();
    }
}

void FleetMessages::line(std::string_view text) {
    constexpr std::string_view kWarning = "parallel: Warning: ";
    if (text == "parallel: Warning: This job was killed because it timed out:\n") {
        out_.put(kTimedOutTry);
        after_timeout_ = true;
        return;
    }
    const bool job = after_timeout_ && text.starts_with(kWarning);
    after_timeout_ = false;
    if (job) return;
    out_.put(kFleetPrefix);
    out_.put(text);
}

std::string host_member(std::string_view host) {
    std::string member = "\"host\":";
    {
        JsonWriter json(member, JsonWriter::Layout::Compact);
        json.string(host);
        json.flush();
    }
    member += ',';
    return member;
}

bool append_with_host(std::string& out, std::string_view line, std::string_view member) {
    std::string_view rest = line;
    std::uint64_t version = 0;
    if (!take(rest, "{\"format_version\":") || !take_number(rest, version) || !rest.starts_with(",\"")) return false;
    const std::size_t head = line.size() - rest.size() + 1;  // up to the comma
    out.append(line.substr(0, head));
    out.append(member);
    out.append(line.substr(head));
    return true;
}

namespace {

// velkan-set's closing count: "velkan-set: N images: ..." (or "1 image: ").
bool is_set_closing_count(std::string_view text) noexcept {
    std::uint64_t n = 0;
    return take(text, "velkan-set: ") && take_number(text, n) && (text.starts_with(" image: ") || text.starts_with(" images: "));
}

// The outcome of a velkan-set journal document: the text of its "outcome"
// member, which follows "file" (a name holds no unescaped quote, so the
// first such text is the member).
std::string_view journal_outcome(std::string_view line) noexcept {
    constexpr std::string_view kOutcome = ",\"outcome\":\"";
    const std::size_t at = line.find(kOutcome);
    if (at == std::string_view::npos) return {};
    line.remove_prefix(at + kOutcome.size());
    return line.substr(0, line.find('"'));
}

}  // namespace

RemoteTry::RemoteTry(RemoteTool tool, std::string_view host, std::string_view list, OutputBuffer* out)
    : tool_(tool), host_(host), member_(host_member(host)), out_(out) {
    if (!list.empty()) {
        list_start_ = tool == RemoteTool::Json ? "velkan-json: " : "velkan-set: ";
        list_start_ += shown_name(list);
        list_start_ += ": ";
    }
}

void RemoteTry::read(std::string_view bytes) {
    split_lines(partial_, bytes, [this](std::string_view text) { line(text); });
}

void RemoteTry::line(std::string_view text) {
    if (broken_) return;
    if (!begun_) {
        std::uint64_t block = 0;
        if (begin_frame(text, block) && block == 1) begun_ = true;
        return;
    }
    if (ended_ || (text.find(kFrameMark) != std::string_view::npos && text.front() != kFrameMark)) {
        broken_ = true;  // a line after the end, or one cut off by a frame
        return;
    }
    if (text.front() == kFrameMark) {
        std::uint64_t block = 0;
        std::uint64_t status = 0;
        if (take(text, "\x1e" "M ")) {
            message(text.substr(0, text.size() - 1));
        } else if (end_frame(text, block, status) && block == 1) {
            ended_ = true;
            status_ = status;
        } else {
            broken_ = true;
        }
        return;
    }
    document(text);
}

void RemoteTry::document(std::string_view text) {
    ++lines_;
    line_.clear();
    if (!append_with_host(line_, text, member_)) {
        if (not_documents_++ == 0) first_not_document_ = lines_;
        return;
    }
    ++counts_.documents;
    if (tool_ == RemoteTool::Set) {
        const std::string_view outcome = journal_outcome(text);
        if (outcome == "written") ++counts_.written;
        else if (outcome == "unchanged") ++counts_.unchanged;
        else if (outcome == "refused") ++counts_.refused;
        else if (outcome == "failed") ++counts_.failed;
        else if (outcome == "would change") ++counts_.would_change;
    }
    if (out_ != nullptr) out_->put(line_);
}

void RemoteTry::message(std::string_view text) {
    if (first_message_.empty()) first_message_ = text;
    if (tool_ == RemoteTool::Set && is_set_closing_count(text)) return;
    // The program's usage after a wrong command line (one older than this
    // velkan-fleet, say, without an option it passes): it read no image.
    if (text.starts_with(tool_ == RemoteTool::Json ? "usage: velkan-json " : "usage: velkan-set ")) usage_ = true;
    if (!list_start_.empty() && text.starts_with(list_start_) &&
        !text.substr(list_start_.size()).starts_with("line ")) {
        // The list itself could not be read (a line of it left out is an
        // entry that names no image, which is counted as one).
        if (list_trouble_.empty()) list_trouble_ = text;
    } else if (tool_ == RemoteTool::Json && text.starts_with("velkan-json: ")) {
        ++counts_.unreadable;
    }
    messages_ += kFleetPrefix;
    messages_ += host_;
    messages_ += ": ";
    messages_ += text;
    messages_ += '\n';
}

void RemoteTry::end() {
    if (!partial_.empty()) broken_ = true;  // a line without its newline
    partial_.clear();
    if (!begun_ || !ended_ || broken_) {
        outcome_ = End::CutShort;
        return;
    }
    const std::string_view program = tool_ == RemoteTool::Json ? "velkan-json" : "velkan-set";
    const bool done = status_ == 0 || status_ == 2 || (tool_ == RemoteTool::Set && status_ == 3);
    outcome_ = End::Failed;
    if (!done) {
        reason_ = std::string(program) + " ended with exit status ";
        append_number(reason_, status_);
        if (!first_message_.empty()) reason_ += ": " + first_message_;
    } else if (usage_ && status_ != 0) {
        reason_ = std::string(program) + " refused its command line: " + first_message_;
        counts_.unreadable = 0;  // its message was no image's
    } else if (!list_trouble_.empty()) {
        reason_ = list_trouble_;
    } else if (not_documents_ > 0) {
        reason_ = "its output is not ";
        reason_ += program;
        reason_ += "'s: line ";
        append_number(reason_, first_not_document_);
        reason_ += " is no document";
    } else {
        outcome_ = End::Answered;
    }
}

namespace {

void append_counts(std::string& line, const RemoteCounts& c) {
    for (const std::uint64_t n :
         {c.documents, c.unreadable, c.written, c.unchanged, c.refused, c.failed, c.would_change}) {
        line += ' ';
        append_number(line, n);
    }
}

bool take_counts(std::string_view& line, RemoteCounts& c) {
    for (std::uint64_t* n : {&c.documents, &c.unreadable, &c.written, &c.unchanged, &c.refused, &c.failed,
                             &c.would_change}) {
        if (!take(line, " ") || !take_number(line, *n)) return false;
    }
    return true;
}

}  // namespace

std::string format_host_result(const HostResult& result) {
    std::string line;
    switch (result.kind) {
        case HostResult::Kind::NotRun: return line;
        case HostResult::Kind::Answered: {
            line = "answered ";
            append_number(line, result.status);
            append_counts(line, result.counts);
            return line;
        }
        case HostResult::Kind::Unreachable: line = "unreachable "; break;
        case HostResult::Kind::TimedOut: return "timed out";
        case HostResult::Kind::Failed:
            if (result.counts.documents == 0) {
                line = "failed ";
            } else {
                line = "cut";
                append_counts(line, result.counts);
                line += ' ';
            }
            break;
    }
    // The reason on one line.
    for (const char c : result.reason) line += c == '\n' ? ' ' : c;
    return line;
}

HostResult parse_host_result(std::string_view line) {
    HostResult result;
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line == "timed out") {
        result.kind = HostResult::Kind::TimedOut;
    } else if (take(line, "unreachable ")) {
        result.kind = HostResult::Kind::Unreachable;
        result.reason = line;
    } else if (take(line, "failed ")) {
        result.kind = HostResult::Kind::Failed;
        result.reason = line;
    } else if (take(line, "cut")) {
        if (!take_counts(line, result.counts) || !take(line, " ")) return {};
        result.kind = HostResult::Kind::Failed;
        result.reason = line;
    } else if (take(line, "answered ")) {
        if (!take_number(line, result.status) || !take_counts(line, result.counts) || !line.empty()) return {};
        result.kind = HostResult::Kind::Answered;
    }
    return result;
}

HostResult host_result(const RemoteTry& answer) {
    HostResult result;
    switch (answer.outcome()) {
        case RemoteTry::End::Answered:
            result.kind = HostResult::Kind::Answered;
            result.status = answer.status();
            result.counts = answer.counts();
            break;
        case RemoteTry::End::Failed:
            result.kind = HostResult::Kind::Failed;
            result.reason = answer.reason();
            break;
        case RemoteTry::End::CutShort:
            result.kind = HostResult::Kind::Failed;
            result.reason = "its output was cut short";
            break;
    }
    return result;
}

namespace {

void append_count(std::string& text, std::uint64_t n, std::string_view one, std::string_view many) {
    append_number(text, n);
    text += ' ';
    text += n == 1 ? one : many;
}

// "W written, N unchanged, R refused, F failed" (or "W would change, ...").
void append_outcomes(std::string& text, const RemoteCounts& c, bool dry_run) {
    append_number(text, dry_run ? c.would_change : c.written);
    text += dry_run ? " would change, " : " written, ";
    append_number(text, c.unchanged);
    text += " unchanged, ";
    append_number(text, c.refused);
    text += " refused, ";
    append_number(text, c.failed);
    text += " failed";
}

// "N images: W written, N unchanged, R refused, F failed", as velkan-set
// counts a list.
void append_image_count(std::string& text, const RemoteCounts& c, bool dry_run) {
    append_count(text, c.documents, "image", "images");
    text += ": ";
    append_outcomes(text, c, dry_run);
}

}  // namespace

HostResult cut_journal_result(const RemoteTry& answer, bool timed_out) {
    HostResult result;
    result.kind = HostResult::Kind::Failed;
    if (timed_out) result.reason = "it ran past its time limit, and ";
    result.reason += "its journal was cut short after ";
    append_count(result.reason, answer.counts().documents, "document", "documents");
    result.reason += " (";
    append_outcomes(result.reason, answer.counts(), false);
    result.reason += "); velkan-set was not run again, and its other images are as it left them";
    result.counts = answer.counts();
    return result;
}

int account_for_hosts(const RemoteRun& run, std::span<const std::string> hosts,
                      std::span<const HostResult> results, std::string& messages) {
    std::uint64_t answered = 0;
    std::uint64_t unreachable = 0;
    std::uint64_t timed_out = 0;
    std::uint64_t failed = 0;
    std::uint64_t not_run = 0;
    bool trouble = false;
    RemoteCounts all;
    if (!run.stopped.empty()) {
        messages += kFleetProgram;
        messages += ": stopped by ";
        messages += run.stopped;
        messages += ": what had been written stays\n";
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const HostResult none;
        const HostResult& r = i < results.size() ? results[i] : none;
        messages += kFleetPrefix;
        messages += hosts[i];
        messages += ": ";
        switch (r.kind) {
            case HostResult::Kind::Answered: {
                ++answered;
                const RemoteCounts& c = r.counts;
                if (run.tool == RemoteTool::Json) {
                    append_count(messages, c.documents, "document", "documents");
                    messages += ", ";
                    append_number(messages, c.unreadable);
                    messages += " unreadable";
                    trouble = trouble || c.unreadable > 0 || r.status != 0;
                } else {
                    append_image_count(messages, c, run.dry_run);
                    if (r.status == 3) messages += "; a directory not synced";
                    trouble = trouble || c.refused > 0 || c.failed > 0 || r.status != 0;
                }
                all.documents += c.documents;
                all.unreadable += c.unreadable;
                all.written += c.written;
                all.unchanged += c.unchanged;
                all.refused += c.refused;
                all.failed += c.failed;
                all.would_change += c.would_change;
                break;
            }
            case HostResult::Kind::Unreachable:
                ++unreachable;
                messages += "unreachable: ";
                messages += r.reason;
                break;
            case HostResult::Kind::TimedOut:
                ++timed_out;
                messages += "timed out: it had not answered within its time limit of ";
                append_number(messages, run.timeout);
                messages += " s";
                break;
            case HostResult::Kind::Failed:
                ++failed;
                messages += "failed: ";
                messages += r.reason;
                // The journal that came of a host cut short: those images
                // are counted with the others, as their documents are.
                all.documents += r.counts.documents;
                all.written += r.counts.written;
                all.unchanged += r.counts.unchanged;
                all.refused += r.counts.refused;
                all.failed += r.counts.failed;
                all.would_change += r.counts.would_change;
                break;
            case HostResult::Kind::NotRun:
                ++not_run;
                messages += run.stopped.empty() ? "not run" : "not run: the run was stopped";
                break;
        }
        messages += '\n';
    }
    messages += kFleetProgram;
    messages += ": ";
    append_count(messages, hosts.size(), "host", "hosts");
    messages += ": ";
    append_number(messages, answered);
    messages += " answered";
    if (run.tool == RemoteTool::Json) {
        messages += " with ";
        append_count(messages, all.documents, "document", "documents");
        messages += " and ";
        append_count(messages, all.unreadable, "unreadable image", "unreadable images");
    }
    messages += ", ";
    append_number(messages, unreachable);
    messages += " unreachable, ";
    append_number(messages, timed_out);
    messages += " timed out, ";
    append_number(messages, failed);
    messages += " failed";
    if (not_run > 0) {
        messages += ", ";
        append_number(messages, not_run);
        messages += " not run";
    }
    if (run.tool == RemoteTool::Set) {
        messages += "; ";
        append_image_count(messages, all, run.dry_run);
    }
    messages += '\n';
    if (answered < hosts.size()) return kFleetDocumentsMissing;
    return trouble ? kFleetTrouble : kFleetAllWritten;
}

}  // namespace velkan
