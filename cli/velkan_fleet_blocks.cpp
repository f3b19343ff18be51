// velkan-fleet-blocks: the parts of velkan-fleet that read and write the
// list, the documents and the messages, for the script cli/velkan-fleet,
// which drives GNU parallel and ssh. The logic is cli/fleet_blocks.h's.
// WORK is velkan-fleet's scratch directory, where these files are kept:
// list and index (the list's copy and where each path starts in it),
// joblog (GNU parallel's), refused.K (why the last try of block K was
// refused), stopped (the name of the signal that stopped the run) and
// held/ (the blocks that wait for earlier ones).
//   velkan-fleet-blocks count [-0] LIST WORK
//     Reads LIST (- for standard input), copies its paths to WORK/list for
//     GNU parallel, with WORK/index, and prints "PATHS RELATIVE": RELATIVE
//     is 1 when a path does not start with "/", else 0. When entries too
//     long to be paths were left out (and told), their number follows:
//     "PATHS RELATIVE LEFT_OUT".
//   velkan-fleet-blocks try [-0] PATHS BLOCK WORK
//     Reads one try of a block as it comes back from the host, and passes
//     it on only when it accounts for its paths: its frames and documents to
//     standard output, velkan-json's messages to standard error, and exits
//     with velkan-json's status. Otherwise writes nothing, says why in
//     WORK/refused.K and exits 125, or 126 when the try did not come whole.
//   velkan-fleet-blocks frames [-0] PATHS BLOCK TIMEOUT WORK
//     Reads GNU parallel's output of the list of PATHS paths in blocks of
//     BLOCK on standard input, writes the documents of each block that
//     stands to standard output in list order, names each block that does
//     not, with how its last try ended, and each of its paths, and exits
//     with velkan-fleet's status.
//   velkan-fleet-blocks remote json|set|set-i HOST LIST WORK I [timed-out]
//     Reads WORK/try.I, one try on the host HOST of velkan-json (or
//     velkan-set --json, set-i when it replaces the images) over its own
//     images, LIST being the list there (- for the paths of a pattern).
//     When the try came whole, writes the host's result to WORK/result.I
//     and, when it answered, its documents with the host named to standard
//     output and its messages to standard error, both at once under a lock
//     on WORK/lock, so that the hosts' answers do not mix. Exits 0 when it
//     answered, 1 when the try did not come whole (it may be run again), 2
//     when it failed. A set-i try cut short after velkan-set started is not
//     run again: the journal documents that came whole and the messages are
//     written as an answer's, the host's result names it failed with their
//     count (and that it ran past its time limit, with timed-out), and the
//     exit status is 2.
//   velkan-fleet-blocks hosts json|set|set-i TIMEOUT WORK
//     Names each host of WORK/hosts (one a line) with its result, then one
//     count over all hosts, and exits with velkan-fleet's status.
//   velkan-fleet-blocks relay
//     Standard input to standard output with "velkan-fleet: " before each
//     line: the messages of the programs velkan-fleet runs (GNU parallel's
//     for a try killed at its time limit in a line of its own).
// Messages begin with "velkan-fleet:": they are velkan-fleet's own.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/companion.h"
#include "cli/fleet_blocks.h"
#include "cli/line_output.h"

namespace {

constexpr std::string_view kUsage =
    "usage: velkan-fleet-blocks count [-0] LIST WORK\n"
    "       velkan-fleet-blocks try [-0] PATHS BLOCK WORK\n"
    "       velkan-fleet-blocks frames [-0] PATHS BLOCK TIMEOUT WORK\n"
    "       velkan-fleet-blocks remote json|set|set-i HOST LIST WORK I [timed-out]\n"
    "       velkan-fleet-blocks hosts json|set|set-i TIMEOUT WORK\n"
    "       velkan-fleet-blocks relay\n"
    "velkan-fleet's accounting of its list and its blocks; velkan-fleet runs it.\n";

constexpr std::size_t kReadSize = std::size_t{1} << 20;
char read_memory[kReadSize];
char write_memory[std::size_t{1} << 16];
char index_memory[std::size_t{1} << 16];

int wrong_command_line() {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return velkan::kFleetTrouble;
}

// read(2), again when a signal interrupts it.
ssize_t read_some(int fd, char* memory, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, memory, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool parse_count(const char* text, std::uint64_t& value) {
    const std::string_view digits(text);
    if (digits.empty() || digits.size() > 18) return false;
    value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// The whole file, empty when it cannot be read.
std::string read_whole(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    ssize_t n;
    while ((n = read_some(fd, read_memory, kReadSize)) > 0) text.append(read_memory, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Written whole or said: false on trouble.
bool write_file(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const int error = velkan::write_all(fd, text.data(), text.size());
    return (::close(fd) == 0) & (error == 0);
}

int count(char separator, const char* list, const std::string& work) {
    const bool on_stdin = velkan::is_stdin(list);
    const int in = on_stdin ? STDIN_FILENO : ::open(list, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        velkan::say_about(velkan::kFleetProgram, list, std::strerror(errno));
        return velkan::kFleetTrouble;
    }
    const std::string copy_path = work + "/list";
    const std::string index_path = work + "/index";
    const int out = ::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        velkan::say_about(velkan::kFleetProgram, copy_path, std::strerror(errno));
        return velkan::kFleetTrouble;
    }
    const int index_fd = ::open(index_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (index_fd < 0) {
        velkan::say_about(velkan::kFleetProgram, index_path, std::strerror(errno));
        return velkan::kFleetTrouble;
    }
    velkan::OutputBuffer copy;
    copy.start(out, write_memory, sizeof write_memory);
    velkan::OutputBuffer index;
    index.start(index_fd, index_memory, sizeof index_memory);
    velkan::ListCopy counted(separator, copy, &index, list);
    for (;;) {
        const ssize_t n = read_some(in, read_memory, kReadSize);
        if (n < 0) {
            velkan::say_about(velkan::kFleetProgram, list, std::strerror(errno));
            return velkan::kFleetTrouble;
        }
        if (n == 0) break;
        counted.read({read_memory, static_cast<std::size_t>(n)});
        if (counted.given_up()) return velkan::kFleetTrouble;
    }
    counted.end();
    copy.flush();
    index.flush();
    const struct {
        const std::string& path;
        int error;
    } written[] = {{copy_path, copy.error() != 0 ? copy.error() : (::close(out) != 0 ? errno : 0)},
                   {index_path, index.error() != 0 ? index.error() : (::close(index_fd) != 0 ? errno : 0)}};
    for (const auto& w : written) {
        if (w.error != 0) {
            velkan::say_about(velkan::kFleetProgram, w.path, std::strerror(w.error));
            return velkan::kFleetTrouble;
        }
    }
    char answer[72];
    int n = std::snprintf(answer, sizeof answer, "%llu %d", static_cast<unsigned long long>(counted.paths()),
                          counted.relative() ? 1 : 0);
    if (counted.left_out() > 0)
        n += std::snprintf(answer + n, sizeof answer - static_cast<std::size_t>(n), " %llu",
                           static_cast<unsigned long long>(counted.left_out()));
    answer[n++] = '\n';
    return velkan::write_stdout(velkan::kFleetProgram, {answer, static_cast<std::size_t>(n)})
               ? 0
               : velkan::kFleetTrouble;
}

std::string block_file(const std::string& work, const char* name, std::uint64_t block) {
    return work + "/" + name + "." + std::to_string(block);
}

int judge_try(char separator, const velkan::FleetBlocks& blocks, const std::string& work) {
    velkan::TryFrames frames;
    ssize_t n;
    while ((n = read_some(STDIN_FILENO, read_memory, kReadSize)) > 0)
        frames.read({read_memory, static_cast<std::size_t>(n)});
    frames.end();
    if (!frames.whole() || frames.block() < 1 || frames.block() > blocks.count()) return velkan::kTryCutShort;
    const std::uint64_t block = frames.block();
    const int list = ::open((work + "/list").c_str(), O_RDONLY | O_CLOEXEC);
    const int index = ::open((work + "/index").c_str(), O_RDONLY | O_CLOEXEC);
    velkan::FleetPathFiles files(list, index, separator);
    std::vector<std::string> paths;
    velkan::TryVerdict verdict;
    if (!files.paths(blocks, block, paths)) {
        verdict.reason = "its paths could not be read back from the list";
    } else {
        verdict = velkan::account_for_try(paths, frames.document_lines(), frames.messages(), frames.status());
    }
    if (!verdict.stands) {
        write_file(block_file(work, "refused", block), verdict.reason);
        // A status of its own stays the try's: a velkan-json that is not
        // there, or that failed, is named by its status.
        const std::uint64_t status = frames.status();
        if (status != 0 && status != 2 && status != velkan::kTryRefused && status != velkan::kTryCutShort &&
            status < 256)
            return static_cast<int>(status);
        return velkan::kTryRefused;
    }
    std::string out = "\x1e" "B " + std::to_string(block) + "\n";
    out += frames.documents();
    out += "\x1e" "E " + std::to_string(block) + " " + std::to_string(frames.status()) + "\n";
    std::string messages;
    for (const std::string_view message : frames.messages()) {
        messages += message;
        messages += '\n';
    }
    if (velkan::write_all(STDOUT_FILENO, out.data(), out.size()) != 0) return velkan::kTryCutShort;
    velkan::write_all(STDERR_FILENO, messages.data(), messages.size());
    return static_cast<int>(frames.status());
}

int frames(char separator, const velkan::FleetBlocks& blocks, std::uint64_t timeout, const std::string& work) {
    // The run is stopped by velkan-fleet, which sends no signal here: the
    // documents read go on to be written whatever the terminal sends.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    velkan::OutputBuffer out;
    velkan::LineOutput lines(STDOUT_FILENO);
    out.start(STDOUT_FILENO, write_memory, sizeof write_memory);
    const std::string hold_dir = work + "/held";
    ::mkdir(hold_dir.c_str(), 0700);
    velkan::FrameReader reader(blocks, out, hold_dir);
    // GNU parallel's output ends when it does; a read that fails ends it too.
    ssize_t n;
    while ((n = read_some(STDIN_FILENO, read_memory, kReadSize)) > 0) {
        reader.read({read_memory, static_cast<std::size_t>(n)});
        if (out.error() != 0) break;
    }
    reader.end();
    if (!lines.finish(velkan::kFleetProgram, out)) return velkan::kFleetTrouble;
    velkan::FleetEnd end;
    end.tries = velkan::last_tries(read_whole(work + "/joblog"));
    end.timeout = timeout;
    for (const auto& [block, last] : end.tries) {
        if (last.exit_value == std::to_string(velkan::kTryRefused))
            end.refused[block] = read_whole(block_file(work, "refused", block));
    }
    end.stopped = read_whole(work + "/stopped");
    while (!end.stopped.empty() && end.stopped.back() == '\n') end.stopped.pop_back();
    const int list = ::open((work + "/list").c_str(), O_RDONLY | O_CLOEXEC);
    const int index = ::open((work + "/index").c_str(), O_RDONLY | O_CLOEXEC);
    velkan::FleetPathFiles files(list, index, separator);
    end.paths = &files;
    std::string messages;
    const int status = velkan::account_for_blocks(reader, end, messages);
    velkan::write_all(STDERR_FILENO, messages.data(), messages.size());
    return status;
}

// The try read from its file, with its documents to `out` when there is one.
bool read_try(const std::string& path, velkan::RemoteTry& answer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n;
    while ((n = read_some(fd, read_memory, kReadSize)) > 0) answer.read({read_memory, static_cast<std::size_t>(n)});
    ::close(fd);
    answer.end();
    return n == 0;
}

int remote(velkan::RemoteTool tool, bool in_place, bool timed_out, const std::string& host, std::string_view list, const std::string& work,
           const std::string& index) {
    if (list == "-") list = {};
    // Standard output that no one reads any more is a write that fails,
    // said once, not a try to run again. Nor is it stopped with the run (a
    // SIGINT from the terminal reaches it too): a host's answer is written
    // whole with its result, or not begun.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    const std::string try_path = work + "/try." + index;
    velkan::RemoteTry judged(tool, host, list);
    if (!read_try(try_path, judged)) {
        velkan::say_about(velkan::kFleetProgram, try_path, std::strerror(errno));
        return 2;
    }
    const bool cut = judged.outcome() == velkan::RemoteTry::End::CutShort;
    const bool cut_journal = cut && in_place && judged.begun();
    if (cut && !cut_journal) return 1;
    const velkan::HostResult result =
        cut_journal ? velkan::cut_journal_result(judged, timed_out) : velkan::host_result(judged);
    const bool answered = judged.outcome() == velkan::RemoteTry::End::Answered;
    if (answered || cut_journal) {
        // One host's answer at a time, whole, on the output they share.
        const int lock = ::open((work + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (lock >= 0 && ::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
        velkan::LineOutput lines(STDOUT_FILENO);
        velkan::OutputBuffer out;
        out.start(STDOUT_FILENO, write_memory, sizeof write_memory);
        velkan::RemoteTry written(tool, host, list, &out);
        read_try(try_path, written);
        out.flush();
        // A host whose documents could not all be written answered all the
        // same; the run's status says the output failed.
        if (!lines.finish(velkan::kFleetProgram, out)) write_file(work + "/output-failed", "");
        velkan::write_all(STDERR_FILENO, judged.messages().data(), judged.messages().size());
        if (lock >= 0) ::close(lock);
    }
    if (!write_file(work + "/result." + index, velkan::format_host_result(result) + "\n")) {
        velkan::say_about(velkan::kFleetProgram, work + "/result." + index, std::strerror(errno));
        return 2;
    }
    return answered ? 0 : 2;
}

int hosts(velkan::RemoteTool tool, bool dry_run, std::uint64_t timeout, const std::string& work) {
    std::vector<std::string> names;
    std::vector<velkan::HostResult> results;
    const std::string listed = read_whole(work + "/hosts");
    std::string_view rest = listed;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        names.emplace_back(rest.substr(0, newline));
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        results.push_back(velkan::parse_host_result(read_whole(work + "/result." + std::to_string(names.size() - 1))));
    }
    velkan::RemoteRun run;
    run.tool = tool;
    run.dry_run = dry_run;
    run.timeout = timeout;
    run.stopped = read_whole(work + "/stopped");
    while (!run.stopped.empty() && run.stopped.back() == '\n') run.stopped.pop_back();
    std::string messages;
    int status = velkan::account_for_hosts(run, names, results, messages);
    velkan::write_all(STDERR_FILENO, messages.data(), messages.size());
    struct stat st;
    if (status == velkan::kFleetAllWritten && ::stat((work + "/output-failed").c_str(), &st) == 0)
        status = velkan::kFleetTrouble;
    return status;
}

int relay() {
    // Whatever becomes of standard error, the program writing the messages
    // is not stopped for it: they are read to their end. Nor is it stopped
    // with the run: the last messages are velkan-fleet's account of it.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    velkan::OutputBuffer out;
    out.start(STDOUT_FILENO, write_memory, sizeof write_memory);
    velkan::FleetMessages prefixed(out);
    ssize_t n;
    while ((n = read_some(STDIN_FILENO, read_memory, kReadSize)) > 0) {
        prefixed.read({read_memory, static_cast<std::size_t>(n)});
        out.flush();
    }
    prefixed.end();
    return out.flush() ? 0 : velkan::kFleetTrouble;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool null = argc > 2 && std::string_view(argv[2]) == "-0";
    const char separator = null ? '\0' : '\n';
    char** args = argv + 2 + null;  // after the mode and -0
    const int n = argc - 2 - null;
    velkan::FleetBlocks blocks;
    if (mode == "count") {
        if (n != 2) return wrong_command_line();
        return count(separator, args[0], args[1]);
    }
    if (mode == "try" || mode == "frames") {
        const int want = mode == "try" ? 3 : 4;
        std::uint64_t timeout = 0;
        if (n != want || !parse_count(args[0], blocks.total) || !parse_count(args[1], blocks.size) ||
            blocks.size == 0 || (want == 4 && !parse_count(args[2], timeout)))
            return wrong_command_line();
        if (mode == "try") return judge_try(separator, blocks, args[2]);
        return frames(separator, blocks, timeout, args[3]);
    }
    if (mode == "relay" && argc == 2) return relay();
    const std::string_view tool = argc > 2 ? argv[2] : "";
    const bool timed_out = argc == 8 && std::string_view(argv[7]) == "timed-out";
    if (mode == "remote" && (argc == 7 || timed_out) && (tool == "json" || tool == "set" || tool == "set-i"))
        return remote(tool == "json" ? velkan::RemoteTool::Json : velkan::RemoteTool::Set, tool == "set-i", timed_out,
                      argv[3], argv[4], argv[5], argv[6]);
    std::uint64_t timeout = 0;
    if (mode == "hosts" && argc == 5 && (tool == "json" || tool == "set" || tool == "set-i") &&
        parse_count(argv[3], timeout))
        return hosts(tool == "json" ? velkan::RemoteTool::Json : velkan::RemoteTool::Set, tool == "set", timeout,
                     argv[4]);
    return wrong_command_line();
}
