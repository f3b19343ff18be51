// velkan-set replacing a file, as a process: what the new file keeps of the
// old one (extended attributes, the ACL, inode flags, owner, group, mode),
// the lock that makes two runs on one file follow each other, signals and
// failures in the middle of a replacement, and what is never replaced or
// read. Faults and
// pauses come from a preload library (tests/preload/replace_faults.c).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/process.h"
#include "tests/support.h"

namespace velkan::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr uid_t kNobody = 65534;
constexpr gid_t kOtherGroup = 4444;  // a group an ordinary user of these tests belongs to besides its own

std::string sample_copy(const std::string& path) {
    write_file(path, bytes_of(kSample));
    return path;
}

// The sample with LED blink rate 250ms (led_blink_rate=250ms), with SMART
// entry 7 emptied (smart_07=empty), or with both.
Bytes with_led(Bytes bytes) {
    bytes[1542] &= static_cast<std::uint8_t>(~0x30);
    return bytes;
}
Bytes with_smart(Bytes bytes) {
    for (unsigned i = 0; i < 4; ++i) bytes[1796 + 7 * 4 + i] = 0;
    return bytes;
}

// A run of velkan-set started in the background, so that a test can stop it,
// signal it or start another beside it.
struct Launch {
    std::vector<std::string> args;
    std::string fault{};             // VELKAN_REPLACE_FAULT for the preload library; empty: none
    std::string program = VELKAN_SET;
    std::string preload = VELKAN_REPLACE_FAULTS;
    std::optional<uid_t> uid{};      // run as this user, with its own group and groups (needs root)
    std::vector<gid_t> groups{};
    int ignored_signal = 0;          // start with this signal ignored, as nohup does SIGHUP
    std::optional<rlim_t> file_size_limit{};  // ulimit -f, in bytes
    std::vector<std::pair<std::string, std::string>> environment{};  // for the preload library
};

struct Ended {
    int status = -1;     // the exit status, or -1
    int signal = 0;      // the signal that ended it, or 0
    bool hung = false;   // still running after a generous while, and killed
    std::string out, err;
};

class Background {
public:
    explicit Background(const Launch& launch) : logs_() {
        const std::string out = logs_.file("out"), err = logs_.file("err");
        pid_ = fork();
        if (pid_ != 0) return;
        const int null = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || out_fd < 0 || err_fd < 0) _exit(126);
        dup2(null, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // Whatever the test run itself was started with (a shell's background
        // job ignores SIGINT and SIGQUIT, nohup SIGHUP), velkan-set starts
        // with the ending signals' default actions, or the one ignored.
        for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ}) signal(s, SIG_DFL);
        if (launch.ignored_signal != 0) signal(launch.ignored_signal, SIG_IGN);
        // A signal that dumps core (SIGQUIT, SIGXFSZ) leaves no core file about.
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (launch.file_size_limit) {
            const struct rlimit limit = {*launch.file_size_limit, *launch.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        for (const auto& [name, value] : launch.environment) setenv(name.c_str(), value.c_str(), 1);
        if (!launch.fault.empty()) {
            setenv("LD_PRELOAD", launch.preload.c_str(), 1);
            setenv("VELKAN_REPLACE_FAULT", launch.fault.c_str(), 1);
            // Under AddressSanitizer its run-time library must otherwise come first.
            const char* asan = getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        }
        if (launch.uid) {
            if (setgroups(launch.groups.size(), launch.groups.data()) != 0 || setgid(*launch.uid) != 0 ||
                setuid(*launch.uid) != 0)
                _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(launch.program.c_str())};
        for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ~Background() {
        if (!ended_) finish();
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until the process stops itself (the preload library's pause).
    bool wait_stopped() {
        int status = 0;
        if (waitpid(pid_, &status, WUNTRACED) != pid_) return false;
        if (WIFSTOPPED(status)) return true;
        ended_ = true;
        return false;
    }

    // Waits for the end; a process that never ends (one reading a FIFO
    // whose writer stays) is killed after ten seconds.
    Ended finish() {
        Ended e;
        int status = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                e.hung = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ended_ = true;
        if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
        e.out = read_file(logs_.file("out"));
        e.err = read_file(logs_.file("err"));
        return e;
    }

private:
    TempDir logs_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

Ended velkan_set(const Launch& launch) { return Background(launch).finish(); }

// ---------------------------------------------------------------------------
// Extended attributes and the ACL.

using Attributes = std::map<std::string, std::string>;

Attributes attributes_of(const std::string& path) {
    Attributes result;
    std::string names(65536, '\0');
    const ssize_t n = listxattr(path.c_str(), names.data(), names.size());
    if (n <= 0) return result;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        std::string value(65536, '\0');
        const ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
        value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
        result[name] = value;
    }
    return result;
}

bool set_attribute(const std::string& path, const std::string& name, const std::string& value) {
    return setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// An ACL as the kernel keeps it in system.posix_acl_access: version 2, then
// each entry's tag, permissions and id, little-endian.
struct AclEntry {
    std::uint16_t tag;  // 1 owner, 2 a user, 4 the owning group, 8 a group, 0x10 the mask, 0x20 others
    std::uint16_t permissions;
    std::uint32_t id = 0xFFFFFFFF;
};

std::string acl(std::initializer_list<AclEntry> entries) {
    std::string blob;
    const auto put = [&](std::uint32_t value, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) blob.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.permissions, 2);
        put(e.id, 4);
    }
    return blob;
}

// The owner may read and write, the user nobody too, the owning group only
// read; the mask lets a named user write, and so the group bits of the
// mode say rw: without the ACL the owning group could write.
const std::string kAcl = acl({{1, 6}, {2, 6, kNobody}, {4, 4}, {0x10, 6}, {0x20, 0}});

// A scratch directory where user extended attributes can be set: the
// temporary directory's file system, else the working directory's (the
// build tree). reason says why not when neither keeps them.
class AttributeDir {
public:
    AttributeDir() {
        for (const fs::path& base : {fs::temp_directory_path(), fs::current_path()}) {
            std::string pattern = (base / "velkan-xattr-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) continue;
            const std::string probe = pattern + "/probe";
            write_file(probe, Bytes{});
            const bool works = set_attribute(probe, "user.velkan.probe", "1");
            fs::remove(probe);
            if (works) {
                path_ = pattern;
                return;
            }
            reason_ += base.string() + ": " + std::strerror(errno) + "; ";
            fs::remove(pattern);
        }
    }
    ~AttributeDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    bool usable() const { return !path_.empty(); }
    const std::string& reason() const { return reason_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_, reason_;
};

TEST(Replace, KeepsEveryExtendedAttributeAndTheAcl) {
    // In place, and with -o onto the image itself.
    for (const bool in_place : {true, false}) {
        AttributeDir dir;
        if (!dir.usable()) GTEST_SKIP() << "no file system here keeps user extended attributes: " << dir.reason();
        const std::string image = sample_copy(dir.file("image.bin"));
        ASSERT_TRUE(set_attribute(image, "user.velkan.origin", "made by the tests"));
        ASSERT_TRUE(set_attribute(image, "user.velkan.empty", ""));
        ASSERT_TRUE(set_attribute(image, "user.velkan.binary", std::string("\0\1\2\377", 4)));
        const bool with_acl = set_attribute(image, "system.posix_acl_access", kAcl);
        const Attributes before = attributes_of(image);
        const mode_t mode = stat_of(image).st_mode;

        const Ended r = velkan_set({.args = in_place ? std::vector<std::string>{"-q", "-i", image, "smart_07=empty"}
                                                     : std::vector<std::string>{"-q", "-o", image, image,
                                                                                "smart_07=empty"}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(bytes_of(image), with_smart(bytes_of(kSample)));
        EXPECT_EQ(attributes_of(image), before) << in_place;
        EXPECT_EQ(stat_of(image).st_mode, mode) << in_place;
        if (with_acl) {
            EXPECT_EQ(attributes_of(image)["system.posix_acl_access"], kAcl);
            EXPECT_EQ(mode & 0070, 0060u);  // the mask, not the owning group's read
        }
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});
    }
}

// A directory's default ACL goes to every file made in it; the file that
// replaces one without an ACL must not gain one.
TEST(Replace, GivesTheNewFileNoAttributeTheOldLacked) {
    AttributeDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no file system here keeps user extended attributes: " << dir.reason();
    const std::string image = sample_copy(dir.file("image.bin"));
    ASSERT_EQ(chmod(image.c_str(), 0640), 0);
    if (!set_attribute(dir.path(), "system.posix_acl_default", acl({{1, 7}, {2, 7, kNobody}, {4, 5}, {0x10, 7},
                                                                    {0x20, 0}})))
        GTEST_SKIP() << "no ACLs on " << dir.path() << ": " << std::strerror(errno);
    const Ended r = velkan_set({.args = {"-q", "-i", image, "smart_07=empty"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(attributes_of(image), Attributes{});
    EXPECT_EQ(stat_of(image).st_mode & 07777, 0640u);
}

TEST(Replace, AnAttributeThatCannotBeKeptLeavesTheFileAsItWas) {
    AttributeDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no file system here keeps user extended attributes: " << dir.reason();
    const std::string image = sample_copy(dir.file("image.bin"));
    ASSERT_TRUE(set_attribute(image, "user.velkan.origin", "made by the tests"));
    const Ended r = velkan_set({.args = {"-i", image, "smart_07=empty"}, .fault = "fail-fsetxattr"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkan-set: " + image +
                         ": cannot keep the extended attribute user.velkan.origin: No space left on device; "
                         "nothing written\n");
    EXPECT_EQ(bytes_of(image), bytes_of(kSample));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});

    if (!set_attribute(image, "system.posix_acl_access", kAcl)) return;
    ASSERT_EQ(removexattr(image.c_str(), "user.velkan.origin"), 0);
    const Ended acl_lost = velkan_set({.args = {"-i", image, "smart_07=empty"}, .fault = "fail-fsetxattr"});
    EXPECT_EQ(acl_lost.status, 2);
    EXPECT_EQ(acl_lost.err,
              "velkan-set: " + image + ": cannot keep the ACL: No space left on device; nothing written\n");
    EXPECT_EQ(bytes_of(image), bytes_of(kSample));
}

// The directory's default ACL gives the new file an ACL of its own; the
// file's, which differs, is the one it keeps.
TEST(Replace, KeepsTheFilesAclOverTheDirectorysDefault) {
    AttributeDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no file system here keeps user extended attributes: " << dir.reason();
    const std::string image = sample_copy(dir.file("image.bin"));
    if (!set_attribute(image, "system.posix_acl_access", kAcl) ||
        !set_attribute(dir.path(), "system.posix_acl_default",
                       acl({{1, 7}, {2, 7, kNobody}, {4, 5}, {0x10, 7}, {0x20, 0}})))
        GTEST_SKIP() << "no ACLs on " << dir.path() << ": " << std::strerror(errno);
    const Attributes before = attributes_of(image);
    const Ended r = velkan_set({.args = {"-q", "-i", image, "smart_07=empty"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(attributes_of(image), before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});
}

// Reading the old file's extended attributes: a list that grew between
// asking its size and reading it is read again; a value that cannot be read
// stops the replacement.
struct AttributeReadCase {
    const char* name;
    std::string fault;
    int status;
    std::string message;  // after "velkan-set: PATH: "; empty: replaced
};

void PrintTo(const AttributeReadCase& c, std::ostream* os) { *os << c.name; }

class ReplaceAttributeRead : public ::testing::TestWithParam<AttributeReadCase> {};

TEST_P(ReplaceAttributeRead, KeepsThemOrWritesNothing) {
    const AttributeReadCase& c = GetParam();
    AttributeDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no file system here keeps user extended attributes: " << dir.reason();
    const std::string image = sample_copy(dir.file("image.bin"));
    ASSERT_TRUE(set_attribute(image, "user.velkan.origin", "made by the tests"));
    const Attributes before = attributes_of(image);
    const Ended r = velkan_set({.args = {"-q", "-i", image, "smart_07=empty"}, .fault = c.fault});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message.empty() ? std::string() : "velkan-set: " + image + ": " + c.message + "\n");
    EXPECT_EQ(bytes_of(image), c.status == 0 ? with_smart(bytes_of(kSample)) : bytes_of(kSample));
    EXPECT_EQ(attributes_of(image), before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAttributeRead,
    ::testing::Values(AttributeReadCase{"ListThatGrew", "grown-xattr-list", 0, ""},
                      AttributeReadCase{"ValueUnreadable", "fail-fgetxattr", 2,
                                        "cannot keep the extended attribute user.velkan.origin: Input/output error; "
                                        "nothing written"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Owner, group and write permission.

TEST(Replace, RootKeepsTheOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    TempDir dir;
    const std::string image = sample_copy(dir.file("image.bin"));
    ASSERT_EQ(chown(image.c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod(image.c_str(), 06755), 0);  // set-id bits, which giving a file away clears
    const Ended r = velkan_set({.args = {"-q", "-i", image, "led_blink_rate=250ms"}});
    EXPECT_EQ(r.status, 0) << r.err;
    const struct stat st = stat_of(image);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 06755u);
    EXPECT_EQ(bytes_of(image), with_led(bytes_of(kSample)));
}

// An ordinary user, nobody with its own group and kOtherGroup, replaces a
// file in a directory it may write.
struct OwnerCase {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool force;
    std::string message;  // after "velkan-set: PATH: "; empty: replaced, with status 0
};

void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class ReplaceAsUser : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(ReplaceAsUser, KeepsOwnerGroupAndModeOrWritesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    const OwnerCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir.file("velkan-set");
    fs::copy_file(VELKAN_SET, program);
    fs::create_directory(dir.file("images"));
    ASSERT_EQ(chmod(dir.file("images").c_str(), 0777), 0);
    const std::string image = sample_copy(dir.file("images/image.bin"));
    ASSERT_EQ(chown(image.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(image.c_str(), c.mode), 0);

    std::vector<std::string> args = {"-q", "-i", image, "led_blink_rate=250ms"};
    if (c.force) args.insert(args.begin(), "--force");
    const Ended r = velkan_set({.args = args, .program = program, .uid = kNobody, .groups = {kNobody, kOtherGroup}});
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "cannot run as another user here";
    const struct stat st = stat_of(image);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(names_in(dir.file("images")), std::vector<std::string>{"image.bin"});
    if (c.message.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(bytes_of(image), with_led(bytes_of(kSample)));
    } else {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "velkan-set: " + image + ": " + c.message + "\n");
        EXPECT_EQ(bytes_of(image), bytes_of(kSample));
    }
}

// For -o the old file is not read: one its user may write but not read
// is locked through a descriptor opened for writing, and replaced.
TEST(Replace, OutputItsUserMayOnlyWriteIsReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir.file("velkan-set");
    fs::copy_file(VELKAN_SET, program);
    fs::create_directory(dir.file("images"));
    ASSERT_EQ(chmod(dir.file("images").c_str(), 0777), 0);
    const std::string image = sample_copy(dir.file("images/image.bin"));
    const std::string out = sample_copy(dir.file("images/out.bin"));
    ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(out.c_str(), 0200), 0);
    const Ended r = velkan_set({.args = {"-q", "-o", out, image, "led_blink_rate=250ms"},
                                .program = program,
                                .uid = kNobody,
                                .groups = {kNobody}});
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "cannot run as another user here";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes_of(out), with_led(bytes_of(kSample)));
    EXPECT_EQ(stat_of(out).st_mode & 07777, 0200u);
    EXPECT_EQ(stat_of(out).st_uid, kNobody);
    EXPECT_EQ(names_in(dir.file("images")), (std::vector<std::string>{"image.bin", "out.bin"}));
}

const std::string kNotWritable = "not writable: Permission denied; --force replaces it anyway";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAsUser,
    ::testing::Values(
        OwnerCase{"OwnFile", kNobody, kNobody, 0640, false, ""},
        OwnerCase{"OwnFileOfAnotherOfItsGroups", kNobody, kOtherGroup, 0664, false, ""},
        OwnerCase{"OwnFileOfAGroupItIsNotIn", kNobody, 0, 0664, false,
                  "cannot keep the group: Operation not permitted; nothing written"},
        OwnerCase{"AnotherUsersWritableFile", 0, 0, 0666, false,
                  "cannot keep the owner: Operation not permitted; nothing written"},
        OwnerCase{"OwnReadOnlyFile", kNobody, kNobody, 0444, false, kNotWritable},
        OwnerCase{"OwnReadOnlyFileForced", kNobody, kNobody, 0444, true, ""},
        OwnerCase{"AnotherUsersReadOnlyFile", 0, 0, 0644, false, kNotWritable},
        OwnerCase{"AnotherUsersReadOnlyFileForced", 0, 0, 0644, true,
                  "cannot keep the owner: Operation not permitted; nothing written"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Two runs on one file.

// Two runs that change different settings of one file at the same time: each
// reads the file, changes it and renames its new file over it; both changes
// must be in the file at the end, the second run having read what the first
// wrote. Tried many times, since the runs meet in their window only now and
// then; half the tries write with -o onto the image itself.
TEST(Replace, ConcurrentRunsOnOneFileKeepBothChanges) {
    TempDir dir;
    const std::string image = dir.file("image.bin");
    const Bytes both = with_led(with_smart(bytes_of(kSample)));
    const int tries = 100;
    int lost = 0;
    for (int i = 0; i < tries; ++i) {
        sample_copy(image);
        const std::vector<std::string> second =
            i % 2 == 0 ? std::vector<std::string>{"-q", "-i", image, "smart_07=empty"}
                       : std::vector<std::string>{"-q", "-o", image, image, "smart_07=empty"};
        Background a({.args = {"-q", "-i", image, "led_blink_rate=250ms"}});
        Background b({.args = second});
        const Ended ea = a.finish(), eb = b.finish();
        ASSERT_EQ(ea.status, 0) << ea.err;
        ASSERT_EQ(eb.status, 0) << eb.err;
        if (bytes_of(image) != both) ++lost;
    }
    EXPECT_EQ(lost, 0) << "an update was lost in " << lost << " of " << tries << " tries";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});
}

// ---------------------------------------------------------------------------
// Signals while the new file exists.

struct SignalCase {
    const char* name;
    int signal;
    bool ignored;  // ignored from the start: the run goes on and replaces the file
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class ReplaceSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ReplaceSignal, RemovesTheNewFileAndEndsByTheSignal) {
    const SignalCase& c = GetParam();
    // In place, and writing a file that does not exist yet.
    for (const bool in_place : {true, false}) {
        TempDir dir;
        const std::string image = sample_copy(dir.file("image.bin"));
        const std::string out = in_place ? image : dir.file("out.bin");
        std::vector<std::string> args = {"-q", "-o", out, image, "led_blink_rate=250ms"};
        if (in_place) args = {"-q", "-i", image, "led_blink_rate=250ms"};
        Background job({.args = args, .fault = "stop-in-fsync", .ignored_signal = c.ignored ? c.signal : 0});
        ASSERT_TRUE(job.wait_stopped()) << job.finish().err;
        // Stopped in the fsync of the new file, which has a name of its own.
        EXPECT_EQ(names_in(dir.path()).size(), 2u);
        ASSERT_EQ(kill(job.pid(), c.signal), 0);
        ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
        const Ended e = job.finish();
        if (c.ignored) {
            EXPECT_EQ(e.status, 0) << e.err;
            EXPECT_EQ(bytes_of(out), with_led(bytes_of(kSample)));
        } else {
            // The shell shows it as 128 + the signal's number.
            EXPECT_EQ(e.signal, c.signal) << "status " << e.status << ": " << e.err;
            EXPECT_EQ(e.err, "");
            EXPECT_EQ(bytes_of(image), bytes_of(kSample));
        }
        const std::vector<std::string> left =
            in_place || !c.ignored ? std::vector<std::string>{"image.bin"}
                                   : std::vector<std::string>{"image.bin", "out.bin"};
        EXPECT_EQ(names_in(dir.path()), left) << in_place;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceSignal,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, false},
                                           SignalCase{"Terminate", SIGTERM, false},
                                           SignalCase{"HangUp", SIGHUP, false},
                                           SignalCase{"Quit", SIGQUIT, false},
                                           SignalCase{"FileSizeLimit", SIGXFSZ, false},
                                           SignalCase{"IgnoredHangUp", SIGHUP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal that comes while the new file is being made or renamed waits
// for the call to return, then acts on what it did: a file just made is
// removed, one just renamed stays the image. Either way nothing is left
// beside it, and the run ends by the signal.
TEST_P(ReplaceSignal, WhileTheNewFileIsMadeOrRenamedActsOnWhatTheCallDid) {
    const SignalCase& c = GetParam();
    for (const bool renaming : {false, true}) {
        TempDir dir;
        const std::string image = sample_copy(dir.file("image.bin"));
        Background job({.args = {"-q", "-i", image, "led_blink_rate=250ms"},
                        .fault = renaming ? "stop-in-rename" : "stop-in-mkostemp",
                        .ignored_signal = c.ignored ? c.signal : 0});
        ASSERT_TRUE(job.wait_stopped()) << job.finish().err;
        ASSERT_EQ(kill(job.pid(), c.signal), 0);
        ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
        const Ended e = job.finish();
        const bool replaced = renaming || c.ignored;
        EXPECT_EQ(bytes_of(image), replaced ? with_led(bytes_of(kSample)) : bytes_of(kSample)) << renaming;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"}) << renaming;
        if (c.ignored) {
            EXPECT_EQ(e.status, 0) << e.err;
        } else {
            EXPECT_EQ(e.signal, c.signal) << renaming << ": status " << e.status << ": " << e.err;
            EXPECT_EQ(e.err, "");
        }
    }
}

// Under ulimit -f the new file's bytes pass the limit: SIGXFSZ ends the run,
// or, ignored, the write fails with EFBIG. Either way the new file goes and
// the old one stays whole.
TEST(Replace, FileSizeLimitLeavesNoNewFile) {
    for (const bool ignored : {false, true}) {
        for (const bool in_place : {true, false}) {
            TempDir dir;
            const std::string image = sample_copy(dir.file("image.bin"));
            const std::string out = in_place ? image : dir.file("out.bin");
            std::vector<std::string> args = {"-q", "-o", out, image, "led_blink_rate=250ms"};
            if (in_place) args = {"-q", "-i", image, "led_blink_rate=250ms"};
            const Ended e = velkan_set(
                {.args = args, .ignored_signal = ignored ? SIGXFSZ : 0, .file_size_limit = 1024});
            if (ignored) {
                EXPECT_EQ(e.status, 2);
                EXPECT_EQ(e.err, "velkan-set: " + out + ": File too large\n");
            } else {
                EXPECT_EQ(e.signal, SIGXFSZ) << "status " << e.status << ": " << e.err;
                EXPECT_EQ(e.err, "");
            }
            EXPECT_EQ(bytes_of(image), bytes_of(kSample));
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"}) << ignored << in_place;
        }
    }
}

// ---------------------------------------------------------------------------
// Failures inside the replacement.

struct FaultCase {
    const char* name;
    std::string fault;
    bool in_place;
    int status;
    std::string message;        // after "velkan-set: PATH: "; {dir} stands for the directory, as shown
    std::string folder{};       // the directory of the files, in the scratch directory; empty: that one
    std::string shown_folder{}; // the folder's name as the messages show it
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReplaceFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReplaceFault, SaysSoAndLeavesTheOldFileWhole) {
    const FaultCase& c = GetParam();
    TempDir scratch;
    const std::string folder = c.folder.empty() ? scratch.path() : scratch.file(c.folder);
    const std::string shown_folder = c.folder.empty() ? scratch.path() : scratch.file(c.shown_folder);
    if (!c.folder.empty()) fs::create_directory(folder);
    const std::string image = sample_copy(folder + "/image.bin");
    const std::string out = c.in_place ? image : folder + "/out.bin";
    const std::vector<std::string> args =
        c.in_place ? std::vector<std::string>{"-q", "-i", image, "led_blink_rate=250ms"}
                   : std::vector<std::string>{"-q", "-o", out, image, "led_blink_rate=250ms"};
    const Ended e = velkan_set({.args = args, .fault = c.fault});
    EXPECT_EQ(e.status, c.status);
    std::string message = c.message;
    if (const std::size_t at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, shown_folder);
    const std::string shown_out = shown_folder + (c.in_place ? "/image.bin" : "/out.bin");
    EXPECT_EQ(e.err, "velkan-set: " + shown_out + ": " + message + "\n");
    EXPECT_EQ(e.out, "");
    std::vector<std::string> names = {"image.bin"};
    if (c.status == 3) {
        // Written; only its durability is in doubt.
        EXPECT_EQ(bytes_of(out), with_led(bytes_of(kSample)));
        if (!c.in_place) names.push_back("out.bin");
    } else {
        EXPECT_EQ(bytes_of(image), bytes_of(kSample));
    }
    EXPECT_EQ(names_in(folder), names);
}

// A name with a newline and an escape sequence, which the messages show as
// ls -b does: printed raw, it would forge a line or drive the terminal.
const std::string kOddFolder = "odd\nvelkan-set: forged\x1b[31m";
const std::string kShownOddFolder = "odd\\nvelkan-set: forged\\e[31m";
const std::string kUnwritable = "cannot create a file in {dir}: Permission denied; -o to another directory writes the image";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFault,
    ::testing::Values(
        FaultCase{"FsyncInPlace", "fail-fsync", true, 2, "Input/output error"},
        FaultCase{"FsyncOfANewFile", "fail-fsync", false, 2, "Input/output error"},
        FaultCase{"CloseInPlace", "fail-close", true, 2, "Input/output error"},
        FaultCase{"CloseOfANewFile", "fail-close", false, 2, "Input/output error"},
        FaultCase{"RenameInPlace", "fail-rename", true, 2, "Input/output error"},
        FaultCase{"RenameOfANewFile", "fail-rename", false, 2, "Input/output error"},
        FaultCase{"DirectoryFsyncInPlace", "fail-dir-fsync", true, 3,
                  "written, but the directory could not be synced: Input/output error"},
        FaultCase{"DirectoryFsyncOfANewFile", "fail-dir-fsync", false, 3,
                  "written, but the directory could not be synced: Input/output error"},
        FaultCase{"DirectoryFsyncOfAnOddName", "fail-dir-fsync", true, 3,
                  "written, but the directory could not be synced: Input/output error", kOddFolder, kShownOddFolder},
        FaultCase{"DirectoryOpenOfAnOddName", "fail-dir-open", true, 3,
                  "written, but the directory could not be opened to sync it: Permission denied", kOddFolder,
                  kShownOddFolder},
        FaultCase{"DirectoryOpenOfANewFile", "fail-dir-open", false, 3,
                  "written, but the directory could not be opened to sync it: Permission denied"},
        FaultCase{"RenameOfAnOddName", "fail-rename", true, 2, "Input/output error", kOddFolder, kShownOddFolder},
        FaultCase{"UnwritableDirectoryInPlace", "unwritable-dir", true, 2, kUnwritable},
        FaultCase{"UnwritableDirectoryOfANewFile", "unwritable-dir", false, 2, kUnwritable},
        FaultCase{"UnwritableDirectoryOfAnOddName", "unwritable-dir", true, 2, kUnwritable, kOddFolder,
                  kShownOddFolder}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system that cannot sync a directory says so with EINVAL: the
// rename is as durable as it can make it, and nothing is said.
TEST(Replace, DirectoryTheFileSystemCannotSyncIsNoFault) {
    TempDir dir;
    const std::string image = sample_copy(dir.file("image.bin"));
    const Ended e = velkan_set({.args = {"-q", "-i", image, "led_blink_rate=250ms"}, .fault = "dir-fsync-einval"});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(bytes_of(image), with_led(bytes_of(kSample)));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});
}

// A directory that its user may write and search but not read (0733) cannot
// be opened to sync it: the file is replaced, and the doubt is told.
TEST(Replace, DirectoryThatCannotBeOpenedIsTold) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir.file("velkan-set");
    fs::copy_file(VELKAN_SET, program);
    fs::create_directory(dir.file("images"));
    const std::string image = sample_copy(dir.file("images/image.bin"));
    ASSERT_EQ(chown(image.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(dir.file("images").c_str(), 0733), 0);
    const Ended r = velkan_set({.args = {"-i", image, "led_blink_rate=250ms"}, .program = program,
                                .uid = kNobody, .groups = {kNobody}});
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "cannot run as another user here";
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "[Led Settings] LED Blink Rate: 1 (500ms) -> 0 (250ms)\n"
                     "velkan-set: " + image +
                         ": written, but the directory could not be opened to sync it: Permission denied\n");
    EXPECT_EQ(bytes_of(image), with_led(bytes_of(kSample)));
    ASSERT_EQ(chmod(dir.file("images").c_str(), 0755), 0);
    EXPECT_EQ(names_in(dir.file("images")), std::vector<std::string>{"image.bin"});
}

// A directory where a name can be made but none taken away (chattr +a): the
// rename fails, and so does the removal of the new file, which the message
// names. The new file holds the new image, whole.
struct AppendOnlyCase {
    const char* name;
    bool real;  // the directory made append-only, else the preload library's failures
};

void PrintTo(const AppendOnlyCase& c, std::ostream* os) { *os << c.name; }

// Sets or clears inode flags (chattr's) of a file or directory; false, with
// errno set, when the file system has none or refuses them.
bool change_inode_flags(const std::string& path, int set, int clear) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = (flags | set) & ~clear;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return done;
}

// The inode flags of a file, or -1.
int inode_flags_of(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool got = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return got ? flags : -1;
}

// Takes the flags off again when the test ends, so that the scratch
// directory can be removed.
struct FlagsCleared {
    std::vector<std::pair<std::string, int>> set;
    ~FlagsCleared() {
        for (const auto& [path, flags] : set) change_inode_flags(path, 0, flags);
    }
};

class ReplaceInAppendOnlyDirectory : public ::testing::TestWithParam<AppendOnlyCase> {};

TEST_P(ReplaceInAppendOnlyDirectory, NamesTheNewFileLeft) {
    const AppendOnlyCase& c = GetParam();
    for (const bool in_place : {true, false}) {
        TempDir dir;
        FlagsCleared cleared;
        const std::string image = sample_copy(dir.file("image.bin"));
        if (c.real) {
            if (!change_inode_flags(dir.path(), FS_APPEND_FL, 0))
                GTEST_SKIP() << "no append-only directory here: " << std::strerror(errno);
            cleared.set.emplace_back(dir.path(), FS_APPEND_FL);
        }
        const std::string out = in_place ? image : dir.file("out.bin");
        std::vector<std::string> args = {"-q", "-o", out, image, "led_blink_rate=250ms"};
        if (in_place) args = {"-q", "-i", image, "led_blink_rate=250ms"};
        const Ended e = velkan_set({.args = args, .fault = c.real ? "" : "append-only-dir"});
        EXPECT_EQ(e.status, 2);
        const std::vector<std::string> names = names_in(dir.path());
        ASSERT_EQ(names.size(), 2u) << e.err;
        const std::string left = names[0];  // ".velkan-" comes before "image.bin"
        EXPECT_EQ(left.rfind(".velkan-", 0), 0u) << left;
        EXPECT_EQ(names[1], "image.bin");
        EXPECT_EQ(e.err, "velkan-set: " + out + ": Operation not permitted; the new file " + dir.file(left) +
                             " is left: it could not be removed: Operation not permitted\n");
        EXPECT_EQ(bytes_of(image), bytes_of(kSample));
        EXPECT_EQ(bytes_of(dir.file(left)), with_led(bytes_of(kSample)));
        if (c.real) {
            change_inode_flags(dir.path(), 0, FS_APPEND_FL);
            cleared.set.clear();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceInAppendOnlyDirectory,
                         ::testing::Values(AppendOnlyCase{"Simulated", false}, AppendOnlyCase{"Real", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Inode flags.

// The new file gets the old file's inode flags, and not those a new file
// inherits from its directory (d and A are inherited on ext4).
struct InodeFlagsCase {
    const char* name;
    int file;       // the old file's
    int directory;  // its directory's
};

void PrintTo(const InodeFlagsCase& c, std::ostream* os) { *os << c.name; }

class ReplaceInodeFlags : public ::testing::TestWithParam<InodeFlagsCase> {};

constexpr int kDumpAndTime = FS_NODUMP_FL | FS_NOATIME_FL;

TEST_P(ReplaceInodeFlags, AreKept) {
    const InodeFlagsCase& c = GetParam();
    for (const bool in_place : {true, false}) {
        TempDir dir;
        const std::string folder = dir.file("images");
        fs::create_directory(folder);
        if (c.directory != 0 && !change_inode_flags(folder, c.directory, 0))
            GTEST_SKIP() << "no inode flags on directories here: " << std::strerror(errno);
        const std::string image = sample_copy(folder + "/image.bin");
        if (!change_inode_flags(image, c.file, kDumpAndTime & ~c.file))
            GTEST_SKIP() << "no inode flags here: " << std::strerror(errno);
        ASSERT_EQ(inode_flags_of(image) & kDumpAndTime, c.file);
        const int others = inode_flags_of(image) & ~kDumpAndTime;
        std::vector<std::string> args = {"-q", "-o", image, image, "led_blink_rate=250ms"};
        if (in_place) args = {"-q", "-i", image, "led_blink_rate=250ms"};
        const Ended e = velkan_set({.args = args});
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(bytes_of(image), with_led(bytes_of(kSample)));
        EXPECT_EQ(inode_flags_of(image) & kDumpAndTime, c.file) << in_place;
        EXPECT_EQ(inode_flags_of(image) & ~kDumpAndTime, others) << in_place;
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"image.bin"});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceInodeFlags,
                         ::testing::Values(InodeFlagsCase{"OfTheFile", kDumpAndTime, 0},
                                           InodeFlagsCase{"NotOfTheDirectory", 0, kDumpAndTime},
                                           InodeFlagsCase{"OfTheFileNotOfTheDirectory", FS_NODUMP_FL,
                                                          FS_NOATIME_FL}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same through the preload library, which keeps the flags itself: what
// is set on the new file, and what is said where they cannot be set.
struct EmulatedFlagsCase {
    const char* name;
    std::string fault;
    int old_flags;
    int new_flags;       // a new file's, before velkan-set changes them
    std::string message; // after "velkan-set: PATH: "; empty: replaced
    int set = 0;         // the flags set on the new file, when replaced; 0: none set
};

void PrintTo(const EmulatedFlagsCase& c, std::ostream* os) { *os << c.name; }

class ReplaceEmulatedInodeFlags : public ::testing::TestWithParam<EmulatedFlagsCase> {};

TEST_P(ReplaceEmulatedInodeFlags, AreKeptOrNothingIsWritten) {
    const EmulatedFlagsCase& c = GetParam();
    TempDir dir;
    const std::string image = sample_copy(dir.file("image.bin"));
    const std::string log = dir.file("flags.log");
    char old_flags[64], new_flags[16];
    std::snprintf(old_flags, sizeof old_flags, "%llu:%x", static_cast<unsigned long long>(stat_of(image).st_ino),
                  static_cast<unsigned>(c.old_flags));
    std::snprintf(new_flags, sizeof new_flags, "%x", static_cast<unsigned>(c.new_flags));
    const Ended e = velkan_set({.args = {"-q", "-i", image, "led_blink_rate=250ms"},
                                .fault = c.fault,
                                .environment = {{"VELKAN_OLD_INODE_FLAGS", old_flags},
                                                {"VELKAN_NEW_INODE_FLAGS", new_flags},
                                                {"VELKAN_FLAGS_LOG", log}}});
    std::ifstream calls(log);
    unsigned long long inode = 0;
    unsigned flags = 0;
    std::vector<std::pair<unsigned long long, int>> set;
    while (calls >> inode >> std::hex >> flags >> std::dec) set.emplace_back(inode, static_cast<int>(flags));
    fs::remove(log);
    if (c.message.empty()) {
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(bytes_of(image), with_led(bytes_of(kSample)));
        const auto new_file = static_cast<unsigned long long>(stat_of(image).st_ino);
        if (c.set == 0) {
            EXPECT_TRUE(set.empty());
        } else {
            EXPECT_EQ(set, (std::vector<std::pair<unsigned long long, int>>{{new_file, c.set}}));
        }
    } else {
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.err, "velkan-set: " + image + ": " + c.message + "\n");
        EXPECT_EQ(bytes_of(image), bytes_of(kSample));
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});
}

constexpr int kExtents = FS_EXTENT_FL;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceEmulatedInodeFlags,
    ::testing::Values(
        EmulatedFlagsCase{"Kept", "inode-flags", kExtents | kDumpAndTime, kExtents, "", kExtents | kDumpAndTime},
        EmulatedFlagsCase{"InheritedTakenOff", "inode-flags", kExtents | FS_SYNC_FL, kExtents | FS_NODUMP_FL, "",
                          kExtents | FS_SYNC_FL},
        EmulatedFlagsCase{"SameAlreadyNoneSet", "inode-flags", kExtents | FS_NODUMP_FL, kExtents | FS_NODUMP_FL, ""},
        // Immutable and append-only are the rename's to refuse; flags
        // of the file system (extents, inline data) are not given.
        EmulatedFlagsCase{"NotImmutableNorTheFileSystems", "inode-flags",
                          FS_IMMUTABLE_FL | FS_APPEND_FL | FS_INLINE_DATA_FL | FS_NODUMP_FL, kExtents, "",
                          kExtents | FS_NODUMP_FL},
        EmulatedFlagsCase{"Unsettable", "inode-flags-unsettable", kExtents | kDumpAndTime, kExtents,
                          "cannot keep the inode flags dA: Operation not supported; nothing written"},
        EmulatedFlagsCase{"OneUnsettable", "inode-flags-unsettable", kExtents | FS_NOCOW_FL, kExtents,
                          "cannot keep the inode flag C: Operation not supported; nothing written"},
        EmulatedFlagsCase{"Ignored", "inode-flags-ignored", kExtents | kDumpAndTime, kExtents,
                          "cannot keep the inode flags dA: Operation not supported; nothing written"},
        EmulatedFlagsCase{"InheritedNotRemovable", "inode-flags-unsettable", kExtents, kExtents | FS_NODUMP_FL,
                          "the new file came with the inode flag d, which the file lacks, and it cannot be removed: "
                          "Operation not supported; nothing written"},
        // A file system without inode flags: nothing to keep, nothing set.
        EmulatedFlagsCase{"NoneOnTheFileSystem", "no-inode-flags", 0, 0, ""},
        EmulatedFlagsCase{"InheritedNotRemovableTwo", "inode-flags-ignored", kExtents, kExtents | kDumpAndTime,
                          "the new file came with the inode flags dA, which the file lacks, and they cannot be "
                          "removed: Operation not supported; nothing written"}),
    [](const auto& info) { return std::string(info.param.name); });

// An immutable or append-only file is not replaced, however it is named:
// -i asks whether it may be written (immutable: no), and the rename over
// it fails.
TEST(Replace, ImmutableAndAppendOnlyFilesAreRefused) {
    for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        for (const std::vector<std::string>& how :
             {std::vector<std::string>{"-i"}, std::vector<std::string>{"--force", "-i"},
              std::vector<std::string>{"-o"}}) {
            TempDir dir;
            FlagsCleared cleared;
            const std::string image = sample_copy(dir.file("image.bin"));
            if (!change_inode_flags(image, flag, 0))
                GTEST_SKIP() << "cannot make a file immutable or append-only here: " << std::strerror(errno);
            cleared.set.emplace_back(image, flag);
            std::vector<std::string> args = how;
            if (how.back() == "-o") args.push_back(image);
            args.insert(args.end(), {image, "led_blink_rate=250ms"});
            const Ended e = velkan_set({.args = args});
            EXPECT_EQ(e.status, 2) << flag << " " << how.back();
            EXPECT_EQ(e.err, "velkan-set: " + image + ": Operation not permitted\n");
            EXPECT_EQ(bytes_of(image), bytes_of(kSample));
            EXPECT_EQ(inode_flags_of(image) & flag, flag);
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"image.bin"});
        }
    }
}

// A user who may not write the directory of the image is told to write it
// elsewhere, and there it is written. Root, who may write any directory,
// runs it as another user; another user takes the writing from its own
// directory.
TEST(Replace, UnwritableDirectorySaysToWriteElsewhere) {
    TempDir dir;
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir.file("velkan-set");
    fs::copy_file(VELKAN_SET, program);
    fs::create_directory(dir.file("images"));
    fs::create_directory(dir.file("elsewhere"));
    ASSERT_EQ(chmod(dir.file("elsewhere").c_str(), 0777), 0);
    const std::string image = sample_copy(dir.file("images/image.bin"));
    if (root) {
        ASSERT_EQ(chown(image.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(dir.file("images").c_str(), 0555), 0);
    struct Writable {  // so that the scratch directory can be removed
        std::string path;
        ~Writable() { chmod(path.c_str(), 0755); }
    } writable{dir.file("images")};
    Launch in_place{.args = {"-q", "-i", image, "led_blink_rate=250ms"}, .program = program};
    Launch elsewhere{.args = {"-q", "-o", dir.file("elsewhere/image.bin"), image, "led_blink_rate=250ms"},
                     .program = program};
    if (root) {
        in_place.uid = elsewhere.uid = kNobody;
        in_place.groups = elsewhere.groups = {kNobody};
    }
    const Ended r = velkan_set(in_place);
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "cannot run as another user here";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkan-set: " + image + ": cannot create a file in " + dir.file("images") +
                         ": Permission denied; -o to another directory writes the image\n");
    EXPECT_EQ(bytes_of(image), bytes_of(kSample));
    const Ended written = velkan_set(elsewhere);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(bytes_of(dir.file("elsewhere/image.bin")), with_led(bytes_of(kSample)));
    EXPECT_EQ(names_in(dir.file("images")), std::vector<std::string>{"image.bin"});
}

// ---------------------------------------------------------------------------
// Names, FIFOs and runs that change nothing.

TEST(Replace, LongestNamesAreReplaced) {
    TempDir dir;
    const std::string name(250, 'n');
    const std::string image = sample_copy(dir.file(name));
    const Ended in_place = velkan_set({.args = {"-q", "-i", image, "led_blink_rate=250ms"}});
    EXPECT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_EQ(bytes_of(image), with_led(bytes_of(kSample)));
    const std::string out = dir.file(std::string(255, 'o'));
    const Ended written = velkan_set({.args = {"-q", "-o", out, image, "smart_07=empty"}});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(bytes_of(out), with_smart(with_led(bytes_of(kSample))));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{name, std::string(255, 'o')}));
}

// A FIFO offered as the image to replace is refused before anything reads
// it: what its writer wrote is still in it.
TEST(Replace, FifoKeepsItsData) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string data = "bytes of a writer";
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    const Ended r = velkan_set({.args = {"-i", fifo, "led_blink_rate=250ms"}});
    EXPECT_FALSE(r.hung) << "velkan-set waited for the FIFO's end";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velkan-set: " + fifo + ": not a regular file\n");
    std::string left(64, '\0');
    const ssize_t n = read(fd, left.data(), left.size());
    left.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    EXPECT_EQ(left, data);
    close(fd);
}

// A run that changes no byte leaves the file alone: the same inode, its
// time, its other names.
TEST(Replace, NoChangeLeavesTheFileUntouched) {
    TempDir dir;
    const std::string image = sample_copy(dir.file("image.bin"));
    ASSERT_EQ(link(image.c_str(), dir.file("other-name.bin").c_str()), 0);
    const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), long_ago, 0), 0);
    const struct stat before = stat_of(image);
    // The value the setting has, and no assignment at all.
    for (const std::vector<std::string>& assignments :
         {std::vector<std::string>{"led_blink_rate=500ms", "smart_07=0xf1,0x0c,0,0x32"}, std::vector<std::string>{}}) {
        std::vector<std::string> args = {"-i", image};
        args.insert(args.end(), assignments.begin(), assignments.end());
        const Ended r = velkan_set({.args = args});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "velkan-set: " + image + ": no change; nothing written\n");
        const struct stat after = stat_of(image);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    const Ended quiet = velkan_set({.args = {"-q", "-i", image, "led_blink_rate=500ms"}});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(stat_of(image).st_ino, before.st_ino);
    EXPECT_EQ(bytes_of(image), bytes_of(kSample));
}


// The mode is kept whether the new file is made with it already (0600) or
// not.
TEST(Replace, KeepsTheModeTheNewFileIsMadeWithOrNot) {
    for (const mode_t mode : {0600, 0644, 0640, 0604, 0700, 0400}) {
        for (const bool in_place : {true, false}) {
            TempDir dir;
            const std::string image = sample_copy(dir.file("image.bin"));
            ASSERT_EQ(chmod(image.c_str(), mode), 0);
            const std::vector<std::string> args =
                in_place ? std::vector<std::string>{"-q", "--force", "-i", image, "led_blink_rate=250ms"}
                         : std::vector<std::string>{"-q", "-o", image, image, "led_blink_rate=250ms"};
            const Ended r = velkan_set({.args = args});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(stat_of(image).st_mode & 07777, mode) << std::oct << mode << " " << in_place;
            EXPECT_EQ(bytes_of(image), with_led(bytes_of(kSample)));
        }
    }
}

// ---------------------------------------------------------------------------
// Lists of images: each replaced as one run replaces it, the directory
// synced once for the images written to it in a row.

// Makes DIR/NAME for each path "DIR/NAME" (the directories too) as copies
// of the sample, and a list of them; the list's path.
std::string list_of_samples(const TempDir& dir, const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& p : paths) {
        fs::create_directories(fs::path(dir.file(p)).parent_path());
        list += sample_copy(dir.file(p)) + "\n";
    }
    write_file(dir.file("list"), Bytes(list.begin(), list.end()));
    return dir.file("list");
}

// What the preload library logged: each rename and directory sync, in order.
std::vector<std::string> sync_log(const TempDir& dir) { return split_lines(read_file(dir.file("sync.log"))); }

TEST(ReplaceList, SyncsEachDirectoryOnceForTheImagesWrittenToItInARow) {
    struct Case {
        const char* name;
        std::vector<std::string> images;
        bool to_directory;  // --output-dir out, else -i
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"InPlace", {"d1/a.bin", "d1/b.bin", "d2/c.bin", "d1/d.bin"}, false,
         {"rename a.bin", "rename b.bin", "sync d1", "rename c.bin", "sync d2", "rename d.bin", "sync d1"}},
        {"IntoADirectory", {"d1/a.bin", "d2/b.bin", "d1/c.bin"}, true,
         {"rename a.bin", "rename b.bin", "rename c.bin", "sync out"}},
        {"OneImage", {"d1/a.bin"}, false, {"rename a.bin", "sync d1"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string list = list_of_samples(dir, c.images);
        std::vector<std::string> args = {"-q", "--files-from", list, "led_blink_rate=250ms"};
        if (c.to_directory) {
            fs::create_directory(dir.file("out"));
            args.insert(args.begin() + 1, {"--output-dir", dir.file("out")});
        } else {
            args.insert(args.begin() + 1, "-i");
        }
        const Ended e = velkan_set(
            {.args = args, .fault = "none", .environment = {{"VELKAN_SYNC_LOG", dir.file("sync.log")}}});
        EXPECT_EQ(e.status, 0) << c.name << ": " << e.err;
        EXPECT_EQ(sync_log(dir), c.log) << c.name;
    }
    // One image alone is synced before the run ends, as it always was.
    TempDir dir;
    const std::string image = sample_copy(dir.file("image.bin"));
    const Ended e = velkan_set({.args = {"-q", "-i", image, "led_blink_rate=250ms"}, .fault = "none",
                                .environment = {{"VELKAN_SYNC_LOG", dir.file("sync.log")}}});
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(sync_log(dir), (std::vector<std::string>{"rename image.bin", "sync " + fs::path(dir.path()).filename().string()}));
}

// A directory that cannot be synced after images were written to it: one
// line names it and how many, the count says they are not synced, and the
// status is 3. One that cannot even be opened is told of each image.
TEST(ReplaceList, DirectoryNotSyncedIsToldOnceWithTheImagesWrittenToIt) {
    TempDir dir;
    const std::string list = list_of_samples(dir, {"d1/a.bin", "d1/b.bin", "d2/c.bin"});
    const std::string d1 = dir.file("d1"), d2 = dir.file("d2");
    const Ended e = velkan_set({.args = {"-q", "-i", "--files-from", list, "led_blink_rate=250ms"},
                                .fault = "fail-dir-fsync"});
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "velkan-set: " + d1 + ": 2 images written, but the directory could not be synced: Input/output error\n"
                     "velkan-set: " + d2 + ": 1 image written, but the directory could not be synced: Input/output error\n"
                     "velkan-set: 3 images: 3 written, 0 unchanged, 0 refused, 0 failed; 3 written but not synced\n");
    for (const char* name : {"d1/a.bin", "d1/b.bin", "d2/c.bin"})
        EXPECT_EQ(bytes_of(dir.file(name)), with_led(bytes_of(kSample))) << name;

    const Ended unopened = velkan_set({.args = {"-q", "-i", "--files-from", list, "led_blink_rate=500ms"},
                                       .fault = "fail-dir-open"});
    EXPECT_EQ(unopened.status, 3);
    const std::string reason = ": written, but the directory could not be opened to sync it: Permission denied\n";
    EXPECT_EQ(unopened.err, d1 + "/a.bin" + reason + d1 + "/b.bin" + reason + d2 + "/c.bin" + reason +
                                "velkan-set: 3 images: 3 written, 0 unchanged, 0 refused, 0 failed; 3 written but not synced\n");
    for (const char* name : {"d1/a.bin", "d1/b.bin", "d2/c.bin"}) EXPECT_EQ(bytes_of(dir.file(name)), bytes_of(kSample));
}

// A signal in the middle of a list, while the second image's new file
// exists: that file is removed, the first image stays written and its
// directory is synced before the run ends by the signal; the images after
// are not touched. Ignored, the signal changes nothing.
TEST_P(ReplaceSignal, InTheMiddleOfAListEndsTheRunWithTheImagesBeforeItSynced) {
    const SignalCase& c = GetParam();
    TempDir dir;
    const std::string list = list_of_samples(dir, {"d/a.bin", "d/b.bin", "d/c.bin"});
    Background job({.args = {"-q", "-i", "--files-from", list, "led_blink_rate=250ms"},
                    .fault = "stop-in-fsync",
                    .ignored_signal = c.ignored ? c.signal : 0,
                    .environment = {{"VELKAN_SYNC_LOG", dir.file("sync.log")}}});
    ASSERT_TRUE(job.wait_stopped()) << job.finish().err;  // in the first image's fsync
    ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
    ASSERT_TRUE(job.wait_stopped()) << job.finish().err;  // in the second's
    EXPECT_EQ(names_in(dir.file("d")).size(), 4u);
    ASSERT_EQ(kill(job.pid(), c.signal), 0);
    ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
    if (c.ignored) {
        // The third image's fsync stops it once more.
        ASSERT_TRUE(job.wait_stopped()) << job.finish().err;
        ASSERT_EQ(kill(job.pid(), SIGCONT), 0);
    }
    const Ended e = job.finish();
    const Bytes written = with_led(bytes_of(kSample)), old = bytes_of(kSample);
    EXPECT_EQ(names_in(dir.file("d")), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
    if (c.ignored) {
        EXPECT_EQ(e.status, 0) << e.err;
        for (const char* name : {"d/a.bin", "d/b.bin", "d/c.bin"}) EXPECT_EQ(bytes_of(dir.file(name)), written) << name;
        EXPECT_EQ(sync_log(dir), (std::vector<std::string>{"rename a.bin", "rename b.bin", "rename c.bin", "sync d"}));
    } else {
        EXPECT_EQ(e.signal, c.signal) << "status " << e.status << ": " << e.err;
        EXPECT_EQ(e.err, "");
        EXPECT_EQ(bytes_of(dir.file("d/a.bin")), written);
        EXPECT_EQ(bytes_of(dir.file("d/b.bin")), old);
        EXPECT_EQ(bytes_of(dir.file("d/c.bin")), old);
        EXPECT_EQ(sync_log(dir), (std::vector<std::string>{"rename a.bin", "sync d"}));
    }
}

}  // namespace
}  // namespace velkan::test
