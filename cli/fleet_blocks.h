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
//  - Each try is judged on the host's way back, before GNU parallel takes
//    it (account_for_try, TryFrames): every path of the block must end with
//    its document, in list order, or with velkan-json's message that names
//    it. A try that does not is refused with its reason, so that GNU
//    parallel runs the block again on another host.
//  - The blocks reach standard output in list order, whatever order they
//    end in: a block that ends before an earlier one waits (FrameReader).
//  - At the end every block that did not stand is named, with how its last
//    try ended, and so is each of its paths; the status says what became of
//    the list (account_for_blocks).
//  - The messages of the programs velkan-fleet runs (velkan-json, GNU
//    parallel, ssh) reach standard error with "velkan-fleet: " before each
//    line (FleetMessages).
//
// A block's documents are kept in memory until its closing frame, so output
// is only ever written a whole block at a time, and whether a try stands is
// decided by one function of the block, its status and what it wrote.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/companion.h"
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

// The statuses of a try judged on its way back (velkan-fleet-blocks try),
// besides velkan-json's own when the try stands: its frames came whole but
// its output does not account for its paths; or its frames did not come
// whole. Neither is a status velkan-json ends with.
inline constexpr int kTryRefused = 125;
inline constexpr int kTryCutShort = 126;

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
// records, hands each block exactly its paths. With an index, where each
// path starts in the copy goes there too, as 8 bytes, least significant
// first: so a block's paths are read back without reading those before. An
// entry longer than PATH_MAX, which names no file, is left out of the copy
// and the count, and told (when the list has a name) as velkan-json tells
// it; one that runs on past kLongestSkippedEntry ends the reading, told.
// Memory stays the same however long the entries.
class ListCopy {
public:
    // list_name: the list as messages name it, or nullptr to tell nothing.
    ListCopy(char separator, OutputBuffer& copy, OutputBuffer* index = nullptr,
             const char* list_name = nullptr) noexcept
        : separator_(separator), copy_(copy), index_(index), list_name_(list_name) {}

    void read(std::string_view bytes) noexcept;
    // The list has ended: its last entry may lack its separator.
    void end() noexcept;

    std::uint64_t paths() const noexcept { return paths_; }
    // Whether a path does not start with "/": then the jobs must run in the
    // same working directory on every host.
    bool relative() const noexcept { return relative_; }
    // The entries left out for their length.
    std::uint64_t left_out() const noexcept { return left_out_; }
    // Whether an entry ran on too long to find its end: nothing more is read.
    bool given_up() const noexcept { return given_up_; }

private:
    void add(std::string_view part) noexcept;
    void end_entry() noexcept;

    char separator_;
    OutputBuffer& copy_;
    OutputBuffer* index_;
    const char* list_name_;
    char entry_[kLongestListedPath];
    std::size_t length_ = 0;         // of the entry, as far as it is kept
    std::uint64_t entry_bytes_ = 0;  // of the entry, kept or not
    std::uint64_t entries_ = 0;      // ended so far, blank ones included
    std::uint64_t paths_ = 0;
    std::uint64_t left_out_ = 0;
    std::uint64_t copied_ = 0;  // bytes
    bool relative_ = false;
    bool given_up_ = false;
};

// The paths of each block, as the list copy and its index hold them.
class FleetPaths {
public:
    virtual ~FleetPaths() = default;
    // The block's paths in list order; false (and paths empty) when they
    // cannot be read.
    virtual bool paths(const FleetBlocks& blocks, std::uint64_t block, std::vector<std::string>& paths) = 0;
};

// From the files ListCopy wrote, by their descriptors.
class FleetPathFiles : public FleetPaths {
public:
    FleetPathFiles(int list, int index, char separator) noexcept : list_(list), index_(index), separator_(separator) {}
    bool paths(const FleetBlocks& blocks, std::uint64_t block, std::vector<std::string>& paths) override;

private:
    int list_;
    int index_;
    char separator_;
};

// How a try of a block accounts for its paths: each path, in list order,
// must have either its document (a line whose "file" is the path, after
// the "format_version" that every document starts with) or a message of
// velkan-json that names it as it names a path it cannot read
// ("velkan-json: PATH: REASON", the path shown as file names are), and the
// output holds nothing else. velkan-json's status must be 0 with every
// document, or 2.
struct TryVerdict {
    bool stands = false;
    std::string reason;  // why not, as "its output ..."
};
TryVerdict account_for_try(std::span<const std::string> paths, std::span<const std::string_view> documents,
                           std::span<const std::string_view> messages, std::uint64_t status);

// Whether the line is the document of the path: it starts
// {"format_version":N,"file":PATH, with the path as a JSON string.
bool is_document_of(std::string_view line, std::string_view path);

// One try of one block as the job on the host writes it, in pieces of any
// size: a line "\x1e" "B K", velkan-json's documents, a line "\x1e" "M TEXT"
// for each line of velkan-json's messages, and "\x1e" "E K STATUS". Lines
// before the first frame (a login's start-up files) are left out.
class TryFrames {
public:
    void read(std::string_view bytes);
    void end();

    // Whether the try came whole: its opening frame, its closing frame with
    // the same number, and nothing after.
    bool whole() const noexcept { return whole_; }
    std::uint64_t block() const noexcept { return block_; }
    std::uint64_t status() const noexcept { return status_; }
    // The documents, each line with its newline.
    const std::string& documents() const noexcept { return documents_; }
    std::span<const std::string_view> document_lines() const noexcept { return document_lines_; }
    // The messages, each without its frame mark and newline.
    std::span<const std::string_view> messages() const noexcept { return message_views_; }

private:
    void line(std::string_view text);

    std::string partial_;
    bool begun_ = false;
    bool ended_ = false;
    bool whole_ = false;
    bool broken_ = false;  // a line after the end, or a frame out of place
    std::uint64_t block_ = 0;
    std::uint64_t status_ = 0;
    std::string documents_;
    std::vector<std::size_t> document_ends_;
    std::vector<std::string_view> document_lines_;
    std::vector<std::string> messages_;
    std::vector<std::string_view> message_views_;
};

// GNU parallel's output, in pieces of any size, as frames and documents. The
// documents of every block that stands reach `out` in list order, each
// block's at once; `out` is flushed after each. A block that stands before
// an earlier one has waits: in memory, or in a file of its own in
// `hold_dir` when one is given. At the end every block that waits is
// written, in order, past the blocks that did not stand. A block stands
// once: a later try of it is dropped.
class FrameReader {
public:
    FrameReader(const FleetBlocks& blocks, OutputBuffer& out, std::string hold_dir = {})
        : blocks_(blocks), out_(out), hold_dir_(std::move(hold_dir)), status_(blocks.count() + 1, kDidNotStand) {}

    void read(std::string_view bytes);
    // The output has ended: a block still open is dropped, and the blocks
    // that wait are written.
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
    // The block's documents out, or put by to wait for the blocks before it.
    void stand(std::uint64_t block);
    void write_held(std::uint64_t block);

    FleetBlocks blocks_;
    OutputBuffer& out_;
    std::string hold_dir_;
    std::uint64_t next_ = 1;                    // the first block not yet written
    struct Held {
        bool in_file = false;   // hold_dir_/BLOCK
        std::string documents;  // else here
    };
    std::map<std::uint64_t, Held> held_;  // the blocks that wait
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
    std::string runtime;  // in seconds
    std::string exit_value;
    std::string signal;
};
std::map<std::uint64_t, FleetTry> last_tries(std::string_view joblog);

// What else is known of how the run ended.
struct FleetEnd {
    // Each block's last try, from GNU parallel's job log.
    std::map<std::uint64_t, FleetTry> tries;
    // Why the last try of a block was refused (kTryRefused), by block.
    std::map<std::uint64_t, std::string> refused;
    // The time limit of a try in seconds, 0 for none.
    std::uint64_t timeout = 0;
    // The signal that stopped the run ("SIGTERM"), empty when none did.
    std::string stopped;
    // Each block's paths, to name those of a block that did not stand
    // (none are named without).
    FleetPaths* paths = nullptr;
};

// Appends to `messages` a line for each block that did not stand, with its
// paths and how its last try ended (or that it did not run), a line
// "velkan-fleet: PATH: missing" for each of its paths, and a count of the
// documents missing, after a line saying the run was stopped when it was;
// returns the status: 3 when documents are missing, else 2 when a block
// stood with velkan-json's status 2, else 0.
int account_for_blocks(const FrameReader& frames, const FleetEnd& end, std::string& messages);

// The messages of GNU parallel and the jobs as velkan-fleet passes them on,
// in pieces of any size: each line after "velkan-fleet: ", whole, except
// GNU parallel's two lines for a try killed at its time limit (the second
// is the whole job), which become one line of velkan-fleet's own,
// kTimedOutTry.
inline constexpr std::string_view kTimedOutTry = "velkan-fleet: a try ran out of its time limit and was killed\n";
class FleetMessages {
public:
    explicit FleetMessages(OutputBuffer& out) noexcept : out_(out) {}

    void read(std::string_view bytes);
    // The text has ended: a last line without its newline is given one.
    void end();

private:
    void line(std::string_view text);

    OutputBuffer& out_;
    std::string partial_;
    bool after_timeout_ = false;  // the next line is the job that was killed
};

// ---------------------------------------------------------------------------
// Images where they live. With --remote-files-from or --remote-glob each host
// runs one velkan-json over its own images (with --set, one velkan-set --json
// over them), and the job writes its try framed as a block's: a line
// "\x1e" "B 1", the documents, a line "\x1e" "M TEXT" for each line of the
// program's messages, and "\x1e" "E 1 STATUS". Lines before the first frame
// (a login's start-up files) are left out. The documents come back with the
// host named in each, "host" after "format_version", and at the end every
// host is accounted for: it answered, with its counts, or it is named as
// unreachable, timed out or failed.

enum class RemoteTool {
    Json,  // velkan-json: documents of images
    Set,   // velkan-set --json: a journal document for each image
};

// "\"host\":NAME," with the name as a JSON string.
std::string host_member(std::string_view host);
// The document line (with or without its newline) with the member after
// its format_version, {"format_version":N,"host":NAME,..., appended to out;
// false, and nothing appended, when the line does not start as every
// document of velkan-json and velkan-set does.
bool append_with_host(std::string& out, std::string_view line, std::string_view member);

// What a host's answer counts.
struct RemoteCounts {
    std::uint64_t documents = 0;
    std::uint64_t unreadable = 0;  // velkan-json: the images it named as not read
    // velkan-set: the documents by outcome
    std::uint64_t written = 0;
    std::uint64_t unchanged = 0;
    std::uint64_t refused = 0;
    std::uint64_t failed = 0;
    std::uint64_t would_change = 0;
};

// One try on one host, read as it comes, in pieces of any size. With an
// output, each document goes there as it comes, with the host named (so a
// try is read twice: once to judge it, once to write it when it stands).
// The program's messages are kept, each line after "velkan-fleet: HOST: ",
// except velkan-set's closing count, which the account over all hosts
// replaces.
class RemoteTry {
public:
    enum class End {
        Answered,  // the program ran and ended as it does when it did its work
        CutShort,  // the frames did not come whole: the try may be run again
        Failed,    // it ran and failed, or wrote what is not its output
    };

    // list: the list as the program on the host names it in its messages,
    // empty for the paths of a pattern, which come on standard input.
    RemoteTry(RemoteTool tool, std::string_view host, std::string_view list, OutputBuffer* out = nullptr);

    void read(std::string_view bytes);
    void end();

    End outcome() const noexcept { return outcome_; }
    // Its opening frame came: the program was started on the host.
    bool begun() const noexcept { return begun_; }
    const RemoteCounts& counts() const noexcept { return counts_; }
    std::uint64_t status() const noexcept { return status_; }
    // Why it failed: the exit status and the first message, the list that
    // could not be read, or the line that is no document.
    const std::string& reason() const noexcept { return reason_; }
    const std::string& messages() const noexcept { return messages_; }

private:
    void line(std::string_view text);
    void document(std::string_view text);
    void message(std::string_view text);

    RemoteTool tool_;
    std::string host_;
    std::string member_;
    std::string list_start_;  // how a message about the list begins
    OutputBuffer* out_;
    std::string partial_;
    std::string line_;  // the document with its host
    bool begun_ = false;
    bool ended_ = false;
    bool broken_ = false;
    std::uint64_t status_ = 0;
    std::uint64_t lines_ = 0;  // documents and other lines between the frames
    std::uint64_t not_documents_ = 0;
    std::uint64_t first_not_document_ = 0;
    std::string first_message_;
    std::string list_trouble_;
    bool usage_ = false;  // the program gave its usage: a wrong command line
    RemoteCounts counts_;
    std::string messages_;
    std::string reason_;
    End outcome_ = End::CutShort;
};

// What became of one host, as velkan-fleet keeps it between its parts: one
// line, "answered STATUS D U W N R F C" (the counts in RemoteCounts' order),
// "failed REASON", "cut D U W N R F C REASON" (failed, with the counts of
// the journal that came: its images were written all the same),
// "unreachable REASON" or "timed out"; no line (or one that reads as none of
// these) for a host that did not run.
struct HostResult {
    enum class Kind { NotRun, Answered, Unreachable, TimedOut, Failed };
    Kind kind = Kind::NotRun;
    std::uint64_t status = 0;  // the program's, when it answered
    RemoteCounts counts;       // when it answered, or its journal was cut
    std::string reason;
};
std::string format_host_result(const HostResult& result);
HostResult parse_host_result(std::string_view line);
// The result of a try that came back whole.
HostResult host_result(const RemoteTry& answer);
// The result of a velkan-set -i try that was cut short after its program
// started: it failed, with the count of the journal documents that came.
// Such a try is not run again: the images it wrote would read as unchanged
// the second time, so the count would say that nothing was written, and the
// first velkan-set may still be running on the host. timed_out: it was
// cut short at the host's time limit.
HostResult cut_journal_result(const RemoteTry& answer, bool timed_out);

// How the run over the hosts went, for the account.
struct RemoteRun {
    RemoteTool tool = RemoteTool::Json;
    bool dry_run = true;        // velkan-set without -i
    std::uint64_t timeout = 0;  // a host's time limit in seconds
    std::string stopped;        // the signal that stopped the run, if any
};

// Appends to `messages` a line for each host, in the order given, with what
// it answered or why it did not, then one closing count over all hosts;
// returns the status: 3 when a host did not answer, else 2 when a host's
// program ended with trouble (an image not read, refused or failed), else 0.
int account_for_hosts(const RemoteRun& run, std::span<const std::string> hosts,
                      std::span<const HostResult> results, std::string& messages);

}  // namespace velkan
