// The output buffer into a HeapArray<char>: memory from malloc(), grown as
// the text needs, for velkan-json, which needs nothing from the C++ runtime
// library. Kept apart so that programs that do not use it do not link its
// memory of last resort.
#include <algorithm>
#include <cerrno>

#include "writers/heap_array.h"
#include "writers/output_buffer.h"

namespace velkan {

namespace {
// Where the text goes once the memory has run out: it is lost there.
char g_lost[OutputBuffer::kMostClaimed];
}  // namespace

// The array is the buffer's memory: it is made larger, at least doubling,
// when more room is claimed, and given the size of what was written when it
// settles.
void grow_memory(OutputBuffer& buffer, std::size_t n) {
    auto& memory = *static_cast<HeapArray<char>*>(buffer.grown_);
    const auto used = static_cast<std::size_t>(buffer.next_ - buffer.begin_);
    if (n == 0) {
        memory.resize(used);
        return;
    }
    if (!memory.reserve(used + n)) {
        // Nothing more is kept: the array is left empty, and the buffer goes
        // on as a buffer of a fixed size over memory where the text is lost.
        memory.clear();
        buffer.grow_ = nullptr;
        buffer.error_ = ENOMEM;
        buffer.fd_ = -1;
        buffer.begin_ = buffer.next_ = g_lost;
        buffer.end_ = g_lost + sizeof g_lost;
        return;
    }
    buffer.begin_ = memory.data();
    buffer.next_ = buffer.begin_ + used;
    buffer.end_ = buffer.begin_ + memory.capacity();
}

OutputBuffer::OutputBuffer(HeapArray<char>& memory) noexcept : grow_(grow_memory), grown_(&memory) {
    begin_ = memory.data();
    next_ = begin_ + memory.size();
    end_ = begin_ + memory.capacity();
}

}  // namespace velkan
