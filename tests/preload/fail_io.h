#pragma once

// Runs a program with fail_io.c preloaded, so that its writes fail or come
// up short as the settings say (see fail_io.c for them), and tells what it
// wrote and which calls it made.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/process.h"

namespace velkan::test {

// One call the library saw on standard output.
struct WriteCall {
    std::string name;  // write, writev, fsync
    long bytes;
    long result;  // -1 for a failure
};

struct FailingRun {
    RunResult result;
    std::vector<WriteCall> calls;
};

// Runs argv with the library preloaded and the settings ("FAIL_IO_ERRNO=ENOSPC"
// and the like) in its environment, standard output going to a file.
inline FailingRun run_failing(const std::vector<std::string>& settings,
                              const std::vector<std::string>& argv) {
    TempDir dir;
    const std::string log = dir.file("calls");
    // env(1) sets the environment and runs the program. A sanitizer's
    // runtime would refuse to come after the preloaded library; it is told
    // not to mind.
    std::vector<std::string> args = {"/usr/bin/env", "LD_PRELOAD=" VELKAN_FAIL_IO,
                                     "ASAN_OPTIONS=verify_asan_link_order=0", "FAIL_IO_LOG=" + log};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), argv.begin(), argv.end());
    FailingRun run_{run(args, {.stdout_path = dir.file("out")}), {}};
    std::ifstream out(dir.file("out"), std::ios::binary);
    run_.result.out.assign(std::istreambuf_iterator<char>(out), {});
    std::ifstream calls(log);
    WriteCall call;
    while (calls >> call.name >> call.bytes >> call.result) run_.calls.push_back(call);
    return run_;
}

}  // namespace velkan::test
