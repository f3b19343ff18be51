#include "cli/fleet_blocks.h"

#include <cstdio>

namespace velkan {

namespace {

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

}  // namespace

bool block_stands(const FleetBlocks& blocks, std::uint64_t block, std::uint64_t status,
                  std::uint64_t documents) noexcept {
    const std::uint64_t paths = blocks.paths(block);
    return (status == 0 && documents == paths) || (status == 2 && documents <= paths);
}

void ListCopy::read(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const std::size_t at = bytes.find(separator_);
        const std::string_view part = bytes.substr(0, at);
        if (!part.empty()) {
            if (!in_entry_) {
                in_entry_ = true;
                ++paths_;
                if (part.front() != '/') relative_ = true;
            }
            copy_.put(part);
        }
        if (at == std::string_view::npos) return;
        if (in_entry_) copy_.put(separator_);
        in_entry_ = false;
        bytes.remove_prefix(at + 1);
    }
}

void ListCopy::end() noexcept {
    if (in_entry_) copy_.put(separator_);
    in_entry_ = false;
}

void FrameReader::read(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        if (newline == std::string_view::npos) {
            partial_.append(bytes);
            return;
        }
        const std::string_view piece = bytes.substr(0, newline + 1);
        bytes.remove_prefix(newline + 1);
        if (partial_.empty()) {
            line(piece);
        } else {
            partial_.append(piece);
            line(partial_);
            partial_.clear();
        }
    }
}

void FrameReader::end() {
    partial_.clear();  // a line without its newline is no document, and no frame
    drop();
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
            out_.put(documents_);
            out_.flush();
            status_[block] = static_cast<signed char>(status);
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
        tries[block] = FleetTry{std::string(fields[1]), std::string(fields[6]), std::string(fields[7])};
    }
    return tries;
}

int account_for_blocks(const FrameReader& frames, const std::map<std::uint64_t, FleetTry>& tries,
                       std::string& messages) {
    const FleetBlocks& blocks = frames.blocks();
    std::uint64_t missing = 0;
    std::uint64_t failed = 0;
    bool trouble = false;
    for (std::uint64_t block = 1; block <= blocks.count(); ++block) {
        if (frames.stood(block)) {
            trouble = trouble || frames.status(block) != 0;
            continue;
        }
        const std::uint64_t paths = blocks.paths(block);
        const std::uint64_t first = blocks.first(block);
        messages += kFleetProgram;
        messages += ": block ";
        append_number(messages, block);
        messages += " of ";
        append_number(messages, blocks.count());
        messages += ", paths ";
        append_number(messages, first);
        messages += " to ";
        append_number(messages, first + paths - 1);
        messages += " of the list: no documents (";
        const auto last = tries.find(block);
        if (last == tries.end()) {
            messages += "it did not run";
        } else {
            const FleetTry& t = last->second;
            messages += "its last try, on ";
            messages += t.host;
            messages += ": ";
            const long long exit_value = log_number(t.exit_value);
            if (log_number(t.signal) != 0) {
                messages += "killed by signal ";
                messages += t.signal;
            } else if (exit_value == 0 || exit_value == 2) {
                // velkan-json ended as it does when it wrote all it could.
                messages += "its output was cut short";
            } else {
                messages += "exit status ";
                messages += t.exit_value;
            }
        }
        messages += ")\n";
        missing += paths;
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

void LinePrefix::read(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        if (line_start_) out_.put(prefix_);
        const std::size_t newline = bytes.find('\n');
        const std::size_t n = newline == std::string_view::npos ? bytes.size() : newline + 1;
        out_.put(bytes.substr(0, n));
        line_start_ = newline != std::string_view::npos;
        bytes.remove_prefix(n);
    }
}

void LinePrefix::end() noexcept {
    if (!line_start_) out_.put('\n');
    line_start_ = true;
}

}  // namespace velkan
