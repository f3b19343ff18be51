#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace velkan {

// An array that grows in memory from malloc(), for the writers of programs
// that need nothing from the C++ runtime library (velkan-json keeps its
// recorded documents in these). Elements are trivially copyable and are
// moved as bytes when the array grows. Growing fails, and says so, only when
// the memory runs out; the array then holds what it held.
template <typename T>
class HeapArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    HeapArray() noexcept = default;
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    ~HeapArray() { std::free(data_); }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

    // Room for n elements in all, at least doubling the room it has. False
    // when the memory runs out.
    bool reserve(std::size_t n) noexcept {
        if (n <= capacity_) return true;
        std::size_t room = capacity_ < 8 ? 8 : 2 * capacity_;
        if (room < n) room = n;
        if (room > static_cast<std::size_t>(-1) / sizeof(T)) return false;
        void* grown = std::realloc(data_, room * sizeof(T));
        if (grown == nullptr) return false;
        data_ = static_cast<T*>(grown);
        capacity_ = room;
        return true;
    }
    bool push_back(const T& value) noexcept {
        if (size_ == capacity_ && !reserve(size_ + 1)) return false;
        std::memcpy(static_cast<void*>(data_ + size_), &value, sizeof(T));
        ++size_;
        return true;
    }
    // The first n elements are kept; n is no more than the capacity, and
    // elements past the old size are whatever the memory holds.
    void resize(std::size_t n) noexcept { size_ = n; }
    void clear() noexcept { size_ = 0; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace velkan
