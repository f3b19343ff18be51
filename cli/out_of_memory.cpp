#include "cli/companion.h"

#include <unistd.h>

#include <cstring>
#include <new>

namespace velkan {

namespace {

const char* out_of_memory_program = "";

// Called when operator new finds no memory: says so without allocating, and
// ends the program with the status of trouble.
void out_of_memory() {
    const auto say = [](const char* text) {
        if (::write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
    };
    say(out_of_memory_program);
    say(": out of memory\n");
    ::_exit(kTroubleStatus);
}

}  // namespace

void end_when_out_of_memory(const char* program) noexcept {
    out_of_memory_program = program;
    std::set_new_handler(out_of_memory);
}

}  // namespace velkan
