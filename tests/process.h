#pragma once

#include <optional>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkan::test {

struct RunOptions {
    std::string cwd{};                  // empty: the test's own
    std::optional<std::string> stdout_path{};  // write standard output to this file instead of a pipe
    bool close_stdout = false;          // start with standard output closed
    bool close_stdin = false;           // start with standard input closed
    std::optional<std::string> stdin_path{};   // read standard input from this file
    std::optional<std::string> stdin_text{};   // feed this through a pipe
    std::optional<uid_t> uid{};           // run as this user (needs root)
    std::optional<std::size_t> address_space{};  // bytes of memory the program may map (RLIMIT_AS)
};

struct RunResult {
    int status = -1;  // the exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
    long peak_rss_kib = -1;  // the child's peak resident memory, as wait4 tells it
};

// Runs the program with the arguments (argv[0] is the program) and waits for it.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// A fresh directory that is removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace velkan::test
