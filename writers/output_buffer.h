#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/uio.h>

namespace velkan {

// After a gathering write took n bytes of the `left` pieces from next on:
// next is the first piece not wholly written, cut to what is left of it.
inline void skip_written(iovec*& next, std::size_t& left, std::size_t n) noexcept {
    while (left > 0 && n >= next->iov_len) {
        n -= next->iov_len;
        ++next;
        --left;
    }
    if (left > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + n;
        next->iov_len -= n;
    }
}

// Text gathered in a fixed buffer of N bytes and handed to a stream in large
// writes. The writers assemble their text in place: claim() gives room at the
// end of the buffer, commit() says how much was used. A write that comes up
// short is remembered and told by flush(). A buffer with no stream keeps what
// it is given, for owners that take it out again with mark() and since();
// what would not fit is lost, and flush() says so.
//
// With room for Kept pieces, text that lies elsewhere and stays put (the
// fixed text of a laid-out document, say) can be written without copying
// it: keep() notes where it lies, and the buffer hands the stream its own
// text and the kept pieces in order, in one gathering write. A buffer with
// no stream copies kept text like any other.
//
// The buffer is zero-initialized and nothing in it points to itself, so a
// static one is laid out by the compiler and costs no code to start; a large
// one is best kept static.
template <std::size_t N, std::size_t Kept = 0>
class OutputBuffer {
public:
    constexpr explicit OutputBuffer(std::FILE* out) noexcept : out_(out) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Forgets everything buffered and starts again for the given stream.
    void restart(std::FILE* out) noexcept {
        out_ = out;
        used_ = 0;
        run_at_ = 0;
        pieces_ = 0;
        kept_bytes_ = 0;
        failed_ = false;
    }

    // Room for at least n bytes (n no more than N).
    char* claim(std::size_t n) noexcept {
        if (N - used_ < n) drain();
        return data_ + used_;
    }
    void commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - data_); }

    // Where a writer has got to while it writes text of its own and kept
    // text in turn: taken with gather(), given back with commit().
    class Gathering {
    public:
        // Writes the n bytes at text next. They must stay as they are until
        // the next flush() or drain.
        void keep(const char* text, std::size_t n) noexcept {
            if (copy_)
                keep_as<true>(text, n);
            else
                keep_as<false>(text, n);
        }
        // Whether kept text is copied (there is no stream to gather for), for
        // writers that choose once between the two ways of the calls below.
        bool copies() const noexcept { return copy_; }
        template <bool Copies>
        void keep_as(const char* text, std::size_t n) noexcept {
            end_own_text<Copies>();
            put_kept<Copies>({const_cast<char*>(text), n});
        }
        // The buffer's own text written at p since the last kept text, made
        // a piece of its own: what put_kept() needs before it.
        template <bool Copies>
        void end_own_text() noexcept {
            if constexpr (!Copies) {
                if (p != run_) {
                    *piece_++ = {run_, static_cast<std::size_t>(p - run_)};
                    run_ = p;
                }
            }
        }
        // Kept text next, when there is no own text of the buffer's before it.
        template <bool Copies>
        void put_kept(const iovec& text) noexcept {
            if constexpr (Copies) {
                std::memcpy(p, text.iov_base, text.iov_len);
                p += text.iov_len;
            } else {
                *piece_++ = text;
                kept_bytes_ += text.iov_len;
            }
        }

        char* p;  // where the buffer's own text goes on

    private:
        friend class OutputBuffer;
        Gathering(char* at, char* run, iovec* piece, std::size_t kept_bytes, bool copy) noexcept
            : p(at), run_(run), piece_(piece), kept_bytes_(kept_bytes), copy_(copy) {}
        char* run_;  // the start of the buffer's own text not yet among the pieces
        iovec* piece_;
        std::size_t kept_bytes_;  // of the pieces that are not the buffer's own text
        bool copy_;
    };

    // Room for at least n bytes of the buffer's own and for `kept` calls of
    // Gathering::keep().
    Gathering gather(std::size_t n, std::size_t kept) noexcept {
        static_assert(Kept > 0, "a buffer without room for kept text");
        if (N - used_ < n || Kept - pieces_ < 2 * kept + 1) drain();
        return {data_ + used_, data_ + run_at_, piece_ + pieces_, kept_bytes_, out_ == nullptr};
    }
    void commit(const Gathering& g) noexcept {
        used_ = static_cast<std::size_t>(g.p - data_);
        run_at_ = static_cast<std::size_t>(g.run_ - data_);
        pieces_ = static_cast<std::size_t>(g.piece_ - piece_);
        kept_bytes_ = g.kept_bytes_;
    }

    void put(char c) noexcept {
        *claim(1) = c;
        ++used_;
    }
    void put(std::string_view text) noexcept {
        if (text.size() > N - used_) {
            drain();
            if (text.size() > N) {  // too long to keep: straight to the stream
                write(text.data(), text.size());
                return;
            }
        }
        if (!text.empty()) std::memcpy(data_ + used_, text.data(), text.size());
        used_ += text.size();
    }

    std::size_t mark() const noexcept { return used_; }
    // Everything put since mark() was taken, when nothing was written out
    // in between.
    std::string_view since(std::size_t mark) const noexcept {
        return {data_ + mark, used_ - mark};
    }

    // Writes out everything buffered. Returns false when any write so far
    // came up short; the stream's own buffer is left to its close.
    bool flush() noexcept {
        drain();
        return !failed_;
    }

private:
    void drain() noexcept {
        if (Kept == 0 || pieces_ == 0) {
            write(data_, used_);
        } else if constexpr (Kept > 0) {
            if (used_ != run_at_) piece_[pieces_++] = {data_ + run_at_, used_ - run_at_};
            write_pieces();
        }
        used_ = 0;
        run_at_ = 0;
        pieces_ = 0;
        kept_bytes_ = 0;
    }
    // After a write that failed nothing more is written, so that what the
    // stream has is all the text up to some point, with no gap.
    void write(const char* text, std::size_t n) noexcept {
        if (n == 0 || failed_) return;
        if (out_ == nullptr || std::fwrite(text, 1, n, out_) != n) failed_ = true;
    }
    // The pieces in order: in one gathering write to the stream's file, after
    // whatever the stream holds; a stream without a file takes them one by one.
    void write_pieces() noexcept {
        if (failed_) return;
        const int fd = std::fflush(out_) == 0 ? fileno(out_) : -1;
        if (fd < 0) {
            for (std::size_t i = 0; i < pieces_; ++i)
                write(static_cast<const char*>(piece_[i].iov_base), piece_[i].iov_len);
            return;
        }
        iovec* next = piece_;
        std::size_t left = pieces_;
        std::size_t owed = used_ + kept_bytes_;
        while (owed > 0) {
            const ssize_t written = writev(fd, next, static_cast<int>(left));
            if (written <= 0) {
                if (written < 0 && errno == EINTR) continue;
                failed_ = true;
                return;
            }
            owed -= static_cast<std::size_t>(written);
            if (owed > 0) skip_written(next, left, static_cast<std::size_t>(written));  // a short write
        }
    }

    std::FILE* out_;
    std::size_t used_ = 0;
    std::size_t run_at_ = 0;  // where the buffer's text not yet among the pieces starts
    std::size_t pieces_ = 0;
    std::size_t kept_bytes_ = 0;
    bool failed_ = false;
    iovec piece_[Kept > 0 ? Kept : 1] = {};
    char data_[N] = {};
};

}  // namespace velkan
