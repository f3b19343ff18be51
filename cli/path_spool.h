#pragma once

// A list of paths kept to be read again, for velkan-diff's tally, which
// reads its whole list before any image.

#include <cstddef>
#include <string>
#include <type_traits>

#include "cli/companion.h"

namespace velkan {

// Paths kept to be visited again, in order, each ended by a NUL: in memory up
// to kSpoolMemory bytes at a time, the rest in an unnamed temporary file (in
// $TMPDIR, else /tmp), so that a list of any length takes little memory.
class PathSpool {
public:
    static constexpr std::size_t kSpoolMemory = 1u << 20;

    explicit PathSpool(const char* program) noexcept : program_(program) {}
    ~PathSpool();
    PathSpool(const PathSpool&) = delete;
    PathSpool& operator=(const PathSpool&) = delete;

    // Keeps the path; false after saying why it cannot be kept ("PROGRAM:
    // the list cannot be kept: REASON"), and every later call is false too.
    bool add(const char* path);
    std::size_t size() const noexcept { return count_; }
    // Visits every path kept, in order; false after saying why they cannot
    // be read back. The path passed lasts until the visit returns.
    bool for_each(ListedPathVisitor visit, void* context);
    template <typename Visit>
    bool for_each(Visit&& visit) {
        using Callable = std::remove_reference_t<Visit>;
        const ListedPathVisitor call = [](void* context, const char* path) {
            (*static_cast<Callable*>(context))(path);
        };
        return for_each(call, &visit);
    }

private:
    // Moves what memory holds to the file, opened first; false after saying why not.
    bool spill();
    bool trouble(int error);

    const char* program_;
    std::string memory_;
    int file_ = -1;           // the temporary file, written and read with plain calls
    std::size_t in_file_ = 0;  // how many of its bytes hold paths
    std::size_t count_ = 0;
    bool failed_ = false;
};

}  // namespace velkan
