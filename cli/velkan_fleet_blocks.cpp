// velkan-fleet-blocks: the parts of velkan-fleet that read and write the
// list, the documents and the messages, for the script cli/velkan-fleet,
// which drives GNU parallel and ssh. The logic is cli/fleet_blocks.h's.
//   velkan-fleet-blocks count [-0] LIST COPY
//     Reads LIST (- for standard input), copies its paths to COPY for GNU
//     parallel and prints "PATHS RELATIVE": RELATIVE is 1 when a path does
//     not start with "/", else 0.
//   velkan-fleet-blocks frames PATHS BLOCK JOBLOG
//     Reads GNU parallel's output of the list of PATHS paths in blocks of
//     BLOCK on standard input, writes the documents of each block that
//     stands to standard output, names each block that does not, with how
//     its last try ended as the job log JOBLOG says, and exits with
//     velkan-fleet's status.
//   velkan-fleet-blocks relay
//     Standard input to standard output with "velkan-fleet: " before each
//     line: the messages of the programs velkan-fleet runs.
// Messages begin with "velkan-fleet:": they are velkan-fleet's own.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/companion.h"
#include "cli/fleet_blocks.h"

namespace {

constexpr std::string_view kUsage =
    "usage: velkan-fleet-blocks count [-0] LIST COPY\n"
    "       velkan-fleet-blocks frames PATHS BLOCK JOBLOG\n"
    "       velkan-fleet-blocks relay\n"
    "velkan-fleet's accounting of its list and its blocks; velkan-fleet runs it.\n";

constexpr std::size_t kReadSize = std::size_t{1} << 20;
char read_memory[kReadSize];
char write_memory[std::size_t{1} << 16];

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

int count(char separator, const char* list, const char* copy_path) {
    const bool on_stdin = velkan::is_stdin(list);
    const int in = on_stdin ? STDIN_FILENO : ::open(list, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        velkan::say_about(velkan::kFleetProgram, list, std::strerror(errno));
        return velkan::kFleetTrouble;
    }
    const int out = ::open(copy_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        velkan::say_about(velkan::kFleetProgram, copy_path, std::strerror(errno));
        return velkan::kFleetTrouble;
    }
    velkan::OutputBuffer copy;
    copy.start(out, write_memory, sizeof write_memory);
    velkan::ListCopy counted(separator, copy);
    for (;;) {
        const ssize_t n = read_some(in, read_memory, kReadSize);
        if (n < 0) {
            velkan::say_about(velkan::kFleetProgram, list, std::strerror(errno));
            return velkan::kFleetTrouble;
        }
        if (n == 0) break;
        counted.read({read_memory, static_cast<std::size_t>(n)});
    }
    counted.end();
    copy.flush();
    const int error = copy.error() != 0 ? copy.error() : (::close(out) != 0 ? errno : 0);
    if (error != 0) {
        velkan::say_about(velkan::kFleetProgram, copy_path, std::strerror(error));
        return velkan::kFleetTrouble;
    }
    char answer[48];
    const int n = std::snprintf(answer, sizeof answer, "%llu %d\n",
                                static_cast<unsigned long long>(counted.paths()),
                                counted.relative() ? 1 : 0);
    return velkan::write_stdout(velkan::kFleetProgram, {answer, static_cast<std::size_t>(n)})
               ? 0
               : velkan::kFleetTrouble;
}

std::string read_joblog(const char* path) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;  // no log: no block ran
    ssize_t n;
    while ((n = read_some(fd, read_memory, kReadSize)) > 0) text.append(read_memory, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

int frames(const velkan::FleetBlocks& blocks, const char* joblog) {
    velkan::OutputBuffer out;
    out.start(STDOUT_FILENO, write_memory, sizeof write_memory);
    velkan::FrameReader reader(blocks, out);
    // GNU parallel's output ends when it does; a read that fails ends it too.
    ssize_t n;
    while ((n = read_some(STDIN_FILENO, read_memory, kReadSize)) > 0)
        reader.read({read_memory, static_cast<std::size_t>(n)});
    reader.end();
    if (!velkan::finish_stdout(velkan::kFleetProgram, out.error())) return velkan::kFleetTrouble;
    std::string messages;
    const int status = velkan::account_for_blocks(reader, velkan::last_tries(read_joblog(joblog)), messages);
    velkan::write_all(STDERR_FILENO, messages.data(), messages.size());
    return status;
}

int relay() {
    // Whatever becomes of standard error, the program writing the messages
    // is not stopped for it: they are read to their end.
    std::signal(SIGPIPE, SIG_IGN);
    velkan::OutputBuffer out;
    out.start(STDOUT_FILENO, write_memory, sizeof write_memory);
    velkan::LinePrefix prefixed(velkan::kFleetPrefix, out);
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
    if (mode == "count") {
        const bool null = argc > 2 && std::string_view(argv[2]) == "-0";
        if (argc != 4 + null) return wrong_command_line();
        return count(null ? '\0' : '\n', argv[2 + null], argv[3 + null]);
    }
    if (mode == "frames") {
        velkan::FleetBlocks blocks;
        if (argc != 5 || !parse_count(argv[2], blocks.total) || !parse_count(argv[3], blocks.size) ||
            blocks.size == 0)
            return wrong_command_line();
        return frames(blocks, argv[4]);
    }
    if (mode == "relay" && argc == 2) return relay();
    return wrong_command_line();
}
