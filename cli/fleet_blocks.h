#pragma once

// velkan-fleet's accounting of a list cut into blocks, each block run as one
// velkan-json on a host through GNU parallel. cli/velkan-fleet drives GNU
// parallel and ssh; velkan-fleet-blocks (cli/velkan_fleet_blocks.cpp) runs
// what is here:
//  - The list is read once, counted and copied for GNU parallel (ListCopy).
//  - GNU parallel's output is read as frames (FrameReader): the job writes a
//    line "\x1e" "B K" before velkan-json's documents of block K and a line
//    "\x1e" "E K STATUS" after them, with velkan-json's status. No JSON
//    document holds the byte 0x1E, so a frame cannot be mistaken for a
//    document, and a try cut off in the middle of a line shows as a frame
//    that does not start its line. Only a block framed whole, whose
//    documents and status account for its paths (block_stands), is written,
//    all at once when its closing frame comes; everything else is dropped.
//  - At the end every block that did not stand is named, with how its last
//    try ended as GNU parallel's job log says, and the status says what
//    became of the list (account_for_blocks).
//  - The messages of the programs velkan-fleet runs (velkan-json, GNU
//    parallel, ssh) reach standard error with "velkan-fleet: " before each
//    line (LinePrefix).
//
// A block's documents are kept in memory until its closing frame, so output
// is only ever written a whole block at a time, and whether a try stands is
// decided by one function of the block, its status and what it wrote.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "writers/output_buffer.h"

namespace velkan {

inline constexpr const char* kFleetProgram = "velkan-fleet";
// Before each line of the messages velkan-fleet passes on.
inline constexpr std::string_view kFleetPrefix = "velkan-fleet: ";
inline constexpr char kFrameMark = '\x1e';

// velkan-fleet's exit statuses.
inline constexpr int kFleetAllWritten = 0;
inline constexpr int kFleetTrouble = 2;  // such as an image velkan-json could not read
inline constexpr int kFleetDocumentsMissing = 3;

// The list cut into blocks of `size` paths, numbered from 1; the last may
// be shorter.
struct FleetBlocks {
    std::uint64_t total = 0;  // paths in the list
    std::uint64_t size = 1;   // paths a block, at least 1

    std::uint64_t count() const noexcept { return total / size + (total % size != 0); }
    // The number of the block's first path in the list, from 1.
    std::uint64_t first(std::uint64_t block) const noexcept { return (block - 1) * size + 1; }
    std::uint64_t paths(std::uint64_t block) const noexcept {
        const std::uint64_t before = (block - 1) * size;
        return total - before < size ? total - before : size;
    }
};

// Whether a try of the block that wrote `documents` lines between its frames
// and ended with velkan-json's `status` accounts for its paths: status 0 with
// one document a path, or status 2 (velkan-json named on standard error the
// images it could not read) with no more documents than paths.
bool block_stands(const FleetBlocks& blocks, std::uint64_t block, std::uint64_t status,
                  std::uint64_t documents) noexcept;

// A list of paths (one a line, or each ended by a NUL byte) as it passes, in
// pieces of any size: counted, and copied to `copy` with every entry ended
// by the separator and without the empty entries (a blank line, two NULs in
// a row), for which velkan-json names no path. So GNU parallel, which counts
// records, hands each block exactly its paths.
class ListCopy {
public:
    ListCopy(char separator, OutputBuffer& copy) noexcept : separator_(separator), copy_(copy) {}

    void read(std::string_view bytes) noexcept;
    // The list has ended: its last entry may lack its separator.
    void end() noexcept;

    std::uint64_t paths() const noexcept { return paths_; }
    // Whether a path does not start with "/": then the jobs must run in the
    // same working directory on every host.
    bool relative() const noexcept { return relative_; }

private:
    char separator_;
    OutputBuffer& copy_;
    bool in_entry_ = false;
    std::uint64_t paths_ = 0;
    bool relative_ = false;
};

// GNU parallel's output, in pieces of any size, as frames and documents. The
// documents of every block that stands reach `out` in the order the blocks
// end, each block's at once; `out` is flushed after each. A block stands
// once: a later try of it is dropped.
class FrameReader {
public:
    FrameReader(const FleetBlocks& blocks, OutputBuffer& out)
        : blocks_(blocks), out_(out), status_(blocks.count() + 1, kDidNotStand) {}

    void read(std::string_view bytes);
    // The output has ended: a block still open is dropped.
    void end();

    const FleetBlocks& blocks() const noexcept { return blocks_; }
    // Whether the block stood, and with which of velkan-json's statuses.
    bool stood(std::uint64_t block) const noexcept { return status_[block] != kDidNotStand; }
    int status(std::uint64_t block) const noexcept { return status_[block]; }

private:
    static constexpr signed char kDidNotStand = -1;

    // One line, with its newline.
    void line(std::string_view text);
    // The block under way, if any, is dropped.
    void drop() noexcept;

    FleetBlocks blocks_;
    OutputBuffer& out_;
    std::string partial_;          // a line begun in an earlier piece
    std::uint64_t open_ = 0;       // the block between its frames, 0 for none
    std::string documents_;        // its documents so far
    std::uint64_t document_count_ = 0;
    std::vector<signed char> status_;  // by block number; [0] is unused
};

// How the last try of each block ended, from GNU parallel's job log: a line
// naming the columns, then a line for each try, its fields separated by tabs:
// Seq, Host, Starttime, JobRuntime, Send, Receive, Exitval, Signal, Command.
struct FleetTry {
    std::string host;
    std::string exit_value;
    std::string signal;
};
std::map<std::uint64_t, FleetTry> last_tries(std::string_view joblog);

// Appends to `messages` a line for each block that did not stand, with its
// paths and how its last try ended (or that it did not run), and a count of
// the documents missing; returns the status: 3 when documents are missing,
// else 2 when a block stood with velkan-json's status 2, else 0.
int account_for_blocks(const FrameReader& frames, const std::map<std::uint64_t, FleetTry>& tries,
                       std::string& messages);

// Text that passes with `prefix` written at the start of each of its lines,
// in pieces of any size.
class LinePrefix {
public:
    LinePrefix(std::string_view prefix, OutputBuffer& out) noexcept : prefix_(prefix), out_(out) {}

    void read(std::string_view bytes) noexcept;
    // The text has ended: a last line without its newline is given one.
    void end() noexcept;

private:
    std::string_view prefix_;
    OutputBuffer& out_;
    bool line_start_ = true;
};

}  // namespace velkan
