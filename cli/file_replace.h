#pragma once

// Replacing a file with new bytes without ever leaving it half written, and
// without losing what the file has besides its bytes.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "cli/read_file.h"

namespace velkan {

struct LockOptions {
    bool must_exist = false;  // the file is the image itself (-i), not a file to make or replace (-o)
    bool writable = false;    // refuse a file the user may not write, as an editor does
};

enum class ReplaceOutcome {
    Replaced,
    NotDurable,  // replaced, but the directory could not be synced: the rename may not survive a crash
    Failed,      // nothing written: the file is as it was
};

struct Replacement {
    ReplaceOutcome outcome = ReplaceOutcome::Failed;
    std::string message;  // "PATH: REASON" unless Replaced
};

// Where the syncs of the directories that a run renamed files in are put
// off: a list of images is replaced one after another, mostly in one
// directory, and that directory is synced once after the replacements made
// in it in a row, when one is made in another directory or when the list
// ends (sync()), rather than after each rename. A signal that ends the run
// syncs it too, before the process ends. The run has one at a time.
class DeferredSync {
public:
    DeferredSync() = default;
    ~DeferredSync();  // syncs what is left, telling no one
    DeferredSync(const DeferredSync&) = delete;
    DeferredSync& operator=(const DeferredSync&) = delete;

    // The directory that could not be synced, and how many files were
    // renamed in it since it last was.
    struct Unsynced {
        std::size_t files = 0;
        std::string message;  // "DIR: N images written, but the directory could not be synced: REASON"
    };

    // Syncs the directory renamed in, where there is one; what could not
    // be synced. A file system that cannot sync a directory (EINVAL) has
    // made the renames as durable as it can.
    std::optional<Unsynced> sync();

    // What the last replace() found when it synced the directory before
    // its own, left behind; taken once.
    std::optional<Unsynced> take_unsynced() { return std::exchange(unsynced_, std::nullopt); }

private:
    friend class ReplacedFile;
    // Before a replacement in directory: the directory renamed in before,
    // when it is another, is synced.
    void before(const std::string& directory);
    // After a rename in directory: the directory is opened, to sync it
    // later; false, with errno set, when it cannot be.
    bool renamed_in(const std::string& directory);

    std::string directory_;
    int fd_ = -1;
    std::size_t files_ = 0;
    std::optional<Unsynced> unsynced_;
};

// A file to be replaced, from before it is read until its new bytes are in
// place. lock() opens the file and takes an exclusive advisory lock (flock)
// on it, which is released when the object goes: two runs on one file
// follow each other instead of both reading the old bytes. A lock on a file
// that another run has replaced meanwhile counts for nothing, so lock()
// takes it again on the file now at the path.
//
// replace() writes the bytes to a new file in the same directory, under a
// short name of its own (".velkan-XXXXXX", which fits any file system's
// limit whatever the length of the path's name), gives it the old file's
// owner, group, extended attributes (the ACL among them), inode flags (as
// chattr sets them) and mode, flushes it to the disk and renames it over the
// file, then syncs the directory (or has a DeferredSync sync it later).
// Where any of these cannot be kept the new file is removed and nothing
// is replaced; a message names a new file that could not be removed. While
// the new file exists, SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGXFSZ (a file
// size limit reached) remove it and then end the process as they would have;
// at any time they first sync a directory a DeferredSync has yet to sync.
// An immutable or append-only file cannot be renamed over: it is refused. A
// file that does not exist yet gets 0666 less the umask. A symbolic link is
// followed: the file it names is replaced. Only a regular file, or a path
// that does not exist, is taken; nothing else is opened.
class ReplacedFile {
public:
    ReplacedFile() = default;
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // Empty on success, else the reason, as "PATH: Is a directory".
    std::string lock(const std::string& path, LockOptions options);

    // Reads the locked file whole (for a file that exists).
    WholeFile read() const;

    // With a DeferredSync the directory is synced through it, later;
    // without, at once.
    Replacement replace(std::span<const std::uint8_t> bytes, DeferredSync* later = nullptr);

private:
    std::string path_;    // as given, for messages
    std::string target_;  // the file itself, symbolic links followed
    int fd_ = -1;         // the locked file; -1 when it does not exist yet
    struct stat old_ {};
};

}  // namespace velkan
