#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace velkan::test {

namespace {

// Takes over both descriptors and closes each at its end. Polling them together keeps the child
// from blocking on one full pipe while the parent waits on the other.
void read_all(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) throw std::runtime_error("poll failed");
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not POLLIN alone: a closed pipe may report only POLLHUP,
            // and the read then returns 0 and ends that stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the finished stream is left out while the
                // other goes on.
                fds[i].fd = -1;
                --open_fds;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
}

// With VELKAN_TEST_DOCUMENTS naming a directory, every run whose standard
// output came through the pipe leaves there its arguments (NAME.args, each
// ended by a NUL byte), its exit status (NAME.status) and its standard
// output (NAME.out), so that the JSON documents the tests make can be
// checked against their schemas (tests/schema/validate.py).
void keep_output(const std::vector<std::string>& argv, const RunResult& result) {
    const char* dir = std::getenv("VELKAN_TEST_DOCUMENTS");
    if (dir == nullptr || *dir == '\0') return;
    static unsigned count = 0;
    // The process id keeps test programs running side by side apart, the counter the runs of one:
    // the second run kept by process 812 is 812-1.
    const std::string name = std::string(dir) + "/" + std::to_string(getpid()) + "-" + std::to_string(count++);
    std::string args;
    for (const std::string& a : argv) args += a + '\0';
    const auto keep = [](const std::string& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) throw std::runtime_error("cannot write " + path);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    keep(name + ".args", args);
    keep(name + ".status", std::to_string(result.status));
    keep(name + ".out", result.out);
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    if (options.stdin_text && pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.close_stdin) {
            close(0);
        } else if (options.stdin_text) {
            dup2(in_pipe[0], 0);
            close(in_pipe[0]);
            close(in_pipe[1]);
        } else if (options.stdin_path) {
            const int fd = open(options.stdin_path->c_str(), O_RDONLY);
            if (fd < 0) _exit(126);
            dup2(fd, 0);
            close(fd);
        }
        if (options.close_stdout) {
            close(1);
        } else if (options.stdout_path) {
            const int fd = open(options.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) _exit(126);
            dup2(fd, 1);
            close(fd);
        } else {
            dup2(out_pipe[1], 1);
        }
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (options.uid && (setgid(*options.uid) != 0 || setuid(*options.uid) != 0)) _exit(126);
        if (options.address_space) {
            const rlimit limit{*options.address_space, *options.address_space};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (options.stdin_text) {
        close(in_pipe[0]);
        // A program may stop reading before the end of its input: the rest
        // of the text is then not written (EPIPE), and the test goes on.
        struct sigaction ignore = {}, old = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        const std::string& text = *options.stdin_text;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(in_pipe[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(in_pipe[1]);
        sigaction(SIGPIPE, &old, nullptr);
    }

    RunResult result;
    read_all(out_pipe[0], err_pipe[0], result.out, result.err);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peak_rss_kib = usage.ru_maxrss;
    if (!options.close_stdout && !options.stdout_path) keep_output(argv, result);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkan-test-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // With an error code given, a failed removal is not thrown out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace velkan::test
