// Replacing a file whole: what stands at the name beforehand, what the
// replacement leaves there, and that no new file is ever left behind.
#include "files/replace_file.h"
#include "files/interrupt_registry.h"
#include "files/platform.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <domain/image_data.h>

#include "testutil.h"

namespace fs = std::filesystem;
using domain::detail::FileReplacement;
using domain::detail::FileStamp;
using domain::detail::Leftovers;
using domain::detail::ReplaceOptions;
using domain::detail::stampOf;
using domain::detail::ReplaceError;
using domain::detail::ReplaceStep;
using domain::detail::replaceFile;

namespace {

const std::string oldText = "the old file\n";
const std::string newText = "the new file\n";

void writeNew(std::ostream& out) { out << newText; }


unsigned modeOf(const fs::path& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool isRegular(const fs::path& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A fresh folder holding the target's name "f", under the umask 022, so that
// a mode that is not kept shows as 0644.
class InFolder : public ::testing::Test {
protected:
    InFolder() : oldMask(umask(022)) {}
    ~InFolder() override { umask(oldMask); }

    void plantOld(unsigned mode) {
        std::ofstream(target) << oldText;
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
    }

    TempDir dir;
    const fs::path target = dir.path / "f";
    const mode_t oldMask;
};

// What stands at the name before the replacement.
struct Standing {
    const char* name;
    void (*setUp)(const fs::path& dir, const fs::path& target);
    // Checks the folder afterwards, the new file standing at target.
    void (*check)(const fs::path& dir, const fs::path& target);
    std::string names; // the folder's entries afterwards
};

void PrintTo(const Standing& s, std::ostream* os) { *os << s.name; }

void nothing(const fs::path&, const fs::path&) {}

void fifo(const fs::path&, const fs::path& target) {
    ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
}

void linkToFile(const fs::path& dir, const fs::path& target) {
    std::ofstream(dir / "linked") << oldText;
    fs::create_symlink("linked", target);
}

void linkedFileKept(const fs::path& dir, const fs::path&) {
    EXPECT_EQ(readFile(dir / "linked"), oldText);
}

void linkToFolder(const fs::path& dir, const fs::path& target) {
    fs::create_directory(dir / "folder");
    fs::create_symlink("folder", target);
}

void linkedFolderEmpty(const fs::path& dir, const fs::path&) {
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

void danglingLink(const fs::path& dir, const fs::path& target) {
    fs::create_symlink(dir / "missing", target);
}

void missingStaysMissing(const fs::path& dir, const fs::path&) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "missing")));
}

void linkToFifo(const fs::path& dir, const fs::path& target) {
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", target);
}

void fifoKeptUnread(const fs::path& dir, const fs::path&) {
    struct stat st;
    ASSERT_EQ(lstat((dir / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

void linkToNullDevice(const fs::path&, const fs::path& target) {
    fs::create_symlink("/dev/null", target);
}

void nullDeviceKept(const fs::path&, const fs::path&) {
    struct stat st;
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

using ReplaceFile = InFolder;

class Replacing : public InFolder, public ::testing::WithParamInterface<Standing> {};

}  // namespace

// A FIFO or a symbolic link at the name (to a file, a folder or nothing) is
// replaced by a regular file with the new content; the link's target is not
// written through, and nothing else is left.
TEST_P(Replacing, PutsTheNewFileAtTheName) {
    const Standing s = GetParam();
    s.setUp(dir.path, target);
    // A FIFO written through would block without a reader; with one it
    // would receive the content.
    struct stat st;
    const bool isFifo = lstat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    const int reader = isFifo ? open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const ReplaceError e = replaceFile(target, writeNew);
    EXPECT_FALSE(e) << e.code.message();
    EXPECT_TRUE(isRegular(target));
    EXPECT_EQ(readFile(target), newText);
    s.check(dir.path, target);
    EXPECT_EQ(entriesOf(dir.path), s.names);
    if (isFifo) {
        ASSERT_GE(reader, 0);
        char c;
        EXPECT_LE(read(reader, &c, 1), 0) << "written through the FIFO";
        close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtTheName, Replacing,
    ::testing::Values(Standing{"Nothing", nothing, nothing, "f "},
                      Standing{"Fifo", fifo, nothing, "f "},
                      Standing{"LinkToAFile", linkToFile, linkedFileKept, "f linked "},
                      Standing{"LinkToAFolder", linkToFolder, linkedFolderEmpty, "f folder "},
                      Standing{"DanglingLink", danglingLink, missingStaysMissing, "f "},
                      Standing{"LinkToAFifo", linkToFifo, fifoKeptUnread, "f pipe "},
                      Standing{"LinkToTheNullDevice", linkToNullDevice, nullDeviceKept, "f "}),
    [](const ::testing::TestParamInfo<Standing>& info) { return std::string(info.param.name); });

// The old file's permission bits, whatever they are, stay the file's across
// replacements; its set-id bits do not.
class ReplacingAFileOfMode : public InFolder,
                             public ::testing::WithParamInterface<std::pair<unsigned, unsigned>> {};

TEST_P(ReplacingAFileOfMode, KeepsItsPermissionBits) {
    plantOld(GetParam().first);
    for (int run = 0; run < 2; ++run) {
        EXPECT_FALSE(replaceFile(target, writeNew)) << "run " << run;
        EXPECT_EQ(readFile(target), newText);
        EXPECT_EQ(modeOf(target), GetParam().second) << std::oct << "run " << run;
    }
    EXPECT_EQ(entriesOf(dir.path), "f ");
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacingAFileOfMode,
                         ::testing::Values(std::make_pair(0600u, 0600u), std::make_pair(0640u, 0640u),
                                           std::make_pair(0755u, 0755u),
                                           std::make_pair(06755u, 0755u),
                                           std::make_pair(04700u, 0700u)),
                         [](const auto& info) {
                             std::ostringstream s;
                             s << "Mode" << std::oct << info.param.first;
                             return s.str();
                         });

// A folder at the name is left alone: nothing is made, and the reason is
// is_a_directory, a failure to open.
TEST_F(ReplaceFile, LeavesAFolderAtTheNameAlone) {
    fs::create_directory(target);
    {
        FileReplacement file(target);
        EXPECT_FALSE(file.made());
        EXPECT_EQ(file.error(), std::errc::is_a_directory);
    }
    const ReplaceError e = replaceFile(target, writeNew);
    EXPECT_EQ(e.code, std::errc::is_a_directory);
    EXPECT_EQ(e.step, ReplaceStep::open);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
    EXPECT_EQ(entriesOf(dir.path), "f ");
}

namespace {

// A device node at the name: made with mknod, which needs root.
struct Device {
    const char* name;
    mode_t type;
    dev_t number;
};

void PrintTo(const Device& d, std::ostream* os) { *os << d.name; }

class RefusingADevice : public InFolder, public ::testing::WithParamInterface<Device> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
        ASSERT_EQ(mknod(target.c_str(), GetParam().type | 0666, GetParam().number), 0);
    }

    // The node is still the same device, and nothing else is in the folder.
    void expectNodeKept() {
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, GetParam().type);
        EXPECT_EQ(st.st_rdev, GetParam().number);
        EXPECT_EQ(entriesOf(dir.path), "f ");
    }
};

}  // namespace

// A character or block device at the name is never replaced by a file (as
// root, a rename would replace even the system's /dev/null): nothing is
// made, and the reason is operation_not_permitted, a failure to open.
TEST_P(RefusingADevice, MakesNoNewFile) {
    FileReplacement file(target);
    EXPECT_FALSE(file.made());
    EXPECT_EQ(file.error(), std::errc::operation_not_permitted);
    expectNodeKept();
}

TEST_P(RefusingADevice, ReplaceFileLeavesTheNodeAlone) {
    const ReplaceError e = replaceFile(target, writeNew);
    EXPECT_EQ(e.code, std::errc::operation_not_permitted);
    EXPECT_EQ(e.step, ReplaceStep::open);
    expectNodeKept();
}

TEST_P(RefusingADevice, WriteImageFileLeavesTheNodeAlone) {
    const double values[1] = {1};
    const domain::ImageData data{domain::ImageGrid{domain::Vec3i(1, 1, 1), {}, {1, 1, 1}},
                                 {domain::DataArray("u", values, 1)}, {}};
    EXPECT_EQ(domain::writeImageFile(target, data), std::errc::operation_not_permitted);
    expectNodeKept();
}

// The numbers of the system's /dev/null and of the first loop device.
INSTANTIATE_TEST_SUITE_P(AtTheName, RefusingADevice,
                         ::testing::Values(Device{"CharacterDevice", S_IFCHR, makedev(1, 3)},
                                           Device{"BlockDevice", S_IFBLK, makedev(7, 0)}),
                         [](const ::testing::TestParamInfo<Device>& info) {
                             return std::string(info.param.name);
                         });

// The reason a failed write gives is the write's own: where nothing in the
// write set errno (the stream failed on its own), io_error, not what errno
// held before the write began.
TEST_F(ReplaceFile, FailedWriteGivesItsOwnReasonNotAnEarlierOne) {
    plantOld(0644);
    errno = ENOSPC;
    const ReplaceError e = replaceFile(target, [](std::ostream& out) {
        out << newText;
        out.setstate(std::ios::badbit);
    });
    EXPECT_EQ(e.code, std::errc::io_error) << e.code.message();
    EXPECT_EQ(e.step, ReplaceStep::write);
    EXPECT_EQ(readFile(target), oldText);
}

// A durable replacement puts the new file in place as a plain one does, and
// the stamp it reports is the one of the file now at the name.
TEST_F(ReplaceFile, DurableReplacementReportsTheStampOfTheFileItPutInPlace) {
    plantOld(0644);
    const FileStamp before = stampOf(target);
    FileStamp made;
    ReplaceOptions options;
    options.durable = true;
    options.committed = &made;
    EXPECT_FALSE(replaceFile(target, writeNew, std::ios::binary, options));
    EXPECT_EQ(readFile(target), newText);
    EXPECT_TRUE(made.exists);
    EXPECT_TRUE(made == stampOf(target));
    EXPECT_TRUE(made != before);
    EXPECT_EQ(entriesOf(dir.path), "f ");
}

TEST_F(ReplaceFile, StampOfAMissingNameSaysSo) {
    EXPECT_FALSE(stampOf(target).exists);
    plantOld(0644);
    EXPECT_TRUE(stampOf(target).exists);
}

// Threads replacing files beside one another at once each get a name of
// their own and leave their file whole (run under ThreadSanitizer, which
// reports a shared counter that is not atomic).
TEST_F(ReplaceFile, ThreadsReplacingAtOnceEachLeaveTheirOwnFile) {
    constexpr int threads = 4;
    constexpr int rounds = 50;
    std::vector<std::thread> running;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            const fs::path mine = dir.path / ("f" + std::to_string(t));
            for (int r = 0; r < rounds; ++r)
                if (replaceFile(mine, [&](std::ostream& out) { out << t << ' ' << r; }))
                    ++failures[std::size_t(t)];
        });
    for (std::thread& t : running) t.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[std::size_t(t)], 0) << "thread " << t;
        EXPECT_EQ(readFile(dir.path / ("f" + std::to_string(t))),
                  std::to_string(t) + " " + std::to_string(rounds - 1));
    }
    EXPECT_EQ(entriesOf(dir.path), "f0 f1 f2 f3 ");
}

// A write that fails, as the stream sees it or as the file system reports it
// at the close (a file size limit, here, in a child process): the old file
// stays as it was and no new file is left.
TEST_F(ReplaceFile, KeepsTheOldFileWhenTheWriteFails) {
    plantOld(0644);
    const ReplaceError e = replaceFile(target, [](std::ostream& out) {
        out << newText;
        out.setstate(std::ios::badbit);
    });
    EXPECT_TRUE(e);
    EXPECT_EQ(e.step, ReplaceStep::write);
    EXPECT_EQ(readFile(target), oldText);
    EXPECT_EQ(entriesOf(dir.path), "f ");
}

TEST_F(ReplaceFile, KeepsTheOldFileWhenTheCloseFails) {
    plantOld(0644);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // More than the limit, held in the stream's buffer until the close.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        const ReplaceError e =
            replaceFile(target, [](std::ostream& out) { out << std::string(100, 'x'); });
        _exit(e.code == std::errc::file_too_large && e.step == ReplaceStep::write ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(target), oldText);
    EXPECT_EQ(entriesOf(dir.path), "f ");
}

// An exception from the writer goes on to the caller; the new file goes.
TEST_F(ReplaceFile, RemovesTheNewFileWhenTheWriterThrows) {
    plantOld(0644);
    EXPECT_THROW(replaceFile(target,
                             [](std::ostream& out) {
                                 out << newText;
                                 throw std::runtime_error("the writer's own failure");
                             }),
                 std::runtime_error);
    EXPECT_EQ(readFile(target), oldText);
    EXPECT_EQ(entriesOf(dir.path), "f ");
}

namespace {

using domain::detail::ProcessOwner;
using domain::detail::temporarySuffix;
using domain::detail::thisProcessOwner;

// This process as a temporary's maker, and a process of this system that has
// ended: this process's id with another start.
ProcessOwner ended() {
    ProcessOwner o = thisProcessOwner();
    o.start += 1;
    return o;
}

}  // namespace

// The new file beside the target is named
// <target>.<system>-<pid>-<start>-<n>.tmp and goes with its FileReplacement
// unless committed.
TEST_F(ReplaceFile, RemovesAnUncommittedNewFile) {
    plantOld(0644);
    std::string made;
    {
        FileReplacement file(target);
        ASSERT_TRUE(file.made());
        made = fs::path(file.temporary()).filename().string();
        const ProcessOwner me = thisProcessOwner();
        ASSERT_FALSE(me.system.empty());
        const std::string prefix = "f." + me.system + "-" + std::to_string(getpid()) + "-" +
                                   std::to_string(me.start) + "-";
        EXPECT_EQ(made.compare(0, prefix.size(), prefix), 0) << made;
        EXPECT_EQ(made.substr(made.size() - 4), ".tmp") << made;
        EXPECT_EQ(entriesOf(dir.path), "f " + made + " ");
    }
    EXPECT_EQ(entriesOf(dir.path), "f ");
    EXPECT_EQ(readFile(target), oldText);
}

// Files under the names that this process would take next (a user's, or
// anyone's) do not keep it from a name of its own.
TEST_F(ReplaceFile, FindsANameBeyondLeftoversOfItsOwnPid) {
    plantOld(0644);
    unsigned long long n = 0;
    {
        FileReplacement probe(target);
        ASSERT_TRUE(probe.made());
        const std::string name = fs::path(probe.temporary()).filename().string();
        n = std::stoull(name.substr(name.rfind('-') + 1));
    }
    for (unsigned long long k = n + 1; k <= n + 200; ++k) {
        const fs::path p = dir.path / ("f" + temporarySuffix(thisProcessOwner(), k));
        ASSERT_EQ(close(open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
    }
    const std::string before = entriesOf(dir.path);
    const ReplaceError e = replaceFile(target, writeNew);
    EXPECT_FALSE(e) << e.code.message();
    EXPECT_EQ(readFile(target), newText);
    EXPECT_EQ(entriesOf(dir.path), before);
}

// A regular file that its owner made read-only is left alone, for a user
// other than root (whom no mode refuses): the run is a child process of
// user nobody where the test runs as root, in a folder that user may write.
TEST_F(ReplaceFile, LeavesAnOwnerReadOnlyFileAlone) {
    constexpr uid_t nobody = 65534;
    plantOld(0444);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(target.c_str(), nobody, nobody), 0);
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(126);
        const ReplaceError e = replaceFile(target, writeNew);
        _exit(e.code == std::errc::permission_denied && e.step == ReplaceStep::open ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(target), oldText);
    EXPECT_EQ(modeOf(target), 0444u);
    EXPECT_EQ(entriesOf(dir.path), "f ");
}

namespace {

// Sets p's modification time an hour back, without following a link.
void ageByAnHour(const fs::path& p) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

void makeFile(const fs::path& p) { ASSERT_EQ(close(open(p.c_str(), O_WRONLY | O_CREAT, 0644)), 0); }

}  // namespace

// A write removes the leftovers of runs that died beside its target: regular
// files under the target's temporary names whose maker, as the name gives
// it, has ended on this system (another start under this process's id, or a
// child reaped), however recently they changed. A live maker's file (however
// old), one of another system or of none, an earlier version's name, every
// other name, a folder and a link stay.
TEST_F(ReplaceFile, RemovesTheLeftoversOfRunsThatDied) {
    plantOld(0644);
    const fs::path& d = dir.path;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    ProcessOwner reaped = thisProcessOwner();
    reaped.pid = std::uint64_t(child);
    reaped.start = 0;
    ProcessOwner elsewhere = ended();
    elsewhere.system = "0123456789abcdef";
    ProcessOwner unknown = ended();
    unknown.system.clear();
    const std::string gone = temporarySuffix(ended(), 4);
    const std::vector<std::string> removed = {"f" + gone, "f" + temporarySuffix(reaped, 5)};
    const std::vector<std::string> kept = {
        "f" + temporarySuffix(thisProcessOwner(), 6), "f" + temporarySuffix(elsewhere, 4),
        "f" + temporarySuffix(unknown, 4), "f.123-4.tmp", "f" + gone + ".bak", "g" + gone,
        "f" + gone + "x", "f." + gone, "f" + gone.substr(17)};
    for (const std::string& name : removed) makeFile(d / name);
    for (const std::string& name : kept) {
        makeFile(d / name);
        ageByAnHour(d / name);
    }
    fs::create_directory(d / ("f" + temporarySuffix(ended(), 7)));
    makeFile(d / "outside");
    fs::create_symlink("outside", d / ("f" + temporarySuffix(ended(), 8)));
    EXPECT_FALSE(replaceFile(target, writeNew));
    EXPECT_EQ(readFile(target), newText);
    std::vector<std::string> left = kept;
    left.insert(left.end(), {"f", "outside", "f" + temporarySuffix(ended(), 7),
                             "f" + temporarySuffix(ended(), 8)});
    std::sort(left.begin(), left.end());
    std::string want;
    for (const std::string& name : left) want += name + " ";
    EXPECT_EQ(entriesOf(d), want);
}

// A writer that looks for its leftovers itself has the replacement leave
// them: no pass over the folder per file.
TEST_F(ReplaceFile, LeavesLeftoversToACallerThatSweepsItself) {
    plantOld(0644);
    const std::string leftover = "f" + temporarySuffix(ended(), 4);
    makeFile(dir.path / leftover);
    ReplaceOptions options;
    options.leftovers = Leftovers::leftToCaller;
    EXPECT_FALSE(replaceFile(target, writeNew, std::ios::binary, options));
    EXPECT_EQ(entriesOf(dir.path), "f " + leftover + " ");
    EXPECT_FALSE(replaceFile(target, writeNew));
    EXPECT_EQ(entriesOf(dir.path), "f ");
}

// A FileReplacement's own new file is never taken for a leftover, however
// long ago it last changed: another write beside it leaves it.
TEST_F(ReplaceFile, LeavesTheNewFileOfALiveReplacement) {
    plantOld(0644);
    FileReplacement live(target);
    ASSERT_TRUE(live.made());
    ageByAnHour(fs::path(live.temporary()));
    EXPECT_FALSE(replaceFile(target, writeNew));
    EXPECT_TRUE(fs::exists(fs::path(live.temporary())));
    EXPECT_FALSE(live.commit());
    EXPECT_EQ(readFile(target), "");
    EXPECT_EQ(entriesOf(dir.path), "f ");
}

namespace {

using domain::detail::guardWritesAgainstSignals;
using domain::detail::registerTemporary;
using domain::detail::registerTemporaryFolder;
using domain::detail::unregisterTemporary;
using domain::detail::unregisterTemporaryFolder;

std::string signalName(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    }
    return std::to_string(sig);
}

// Runs body in a child process with the signals' default actions, as a
// shell starts a program; returns its wait status.
int inChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        body();
        _exit(0);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

class Interrupt : public InFolder, public ::testing::WithParamInterface<int> {};

}  // namespace

// An interrupting signal removes a FileReplacement's new file, and the files
// and then the folder that a writer registered, and ends the process by that
// signal; a name taken back out of the registry stays.
TEST_P(Interrupt, RemovesTheRegisteredNamesAndEndsTheProcess) {
    plantOld(0644);
    const fs::path folder = dir.path / "run";
    const fs::path piece = folder / "piece";
    const fs::path kept = dir.path / "kept";
    const int sig = GetParam();
    const int status = inChild([&] {
        guardWritesAgainstSignals();
        fs::create_directory(folder);
        makeFile(piece);
        makeFile(kept);
        registerTemporaryFolder(folder.c_str());
        registerTemporary(piece.c_str());
        registerTemporary(kept.c_str());
        unregisterTemporary(kept.c_str());
        FileReplacement file(target);
        if (!file.made()) _exit(2);
        raise(sig);
        _exit(3);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(entriesOf(dir.path), "f kept ");
    EXPECT_EQ(readFile(target), oldText);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return signalName(info.param);
                         });

// A folder is removed only once empty: a file in it that nobody registered
// keeps it, and the file stays.
TEST_F(ReplaceFile, InterruptNeverEmptiesAFolder) {
    const fs::path folder = dir.path / "run";
    const int status = inChild([&] {
        guardWritesAgainstSignals();
        fs::create_directory(folder);
        makeFile(folder / "someone else's");
        registerTemporaryFolder(folder.c_str());
        raise(SIGTERM);
        _exit(3);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(entriesOf(folder), "someone else's ");
}

// The registry has room for a fixed number of names; beyond it a name is
// refused, and a slot given back is free again.
TEST(TemporaryRegistry, RefusesNamesBeyondItsRoomAndReusesFreedSlots) {
    std::vector<std::string> names;
    for (int n = 0; n < 200; ++n) names.push_back("name" + std::to_string(n));
    std::size_t taken = 0;
    while (taken < names.size() && registerTemporary(names[taken].c_str())) ++taken;
    EXPECT_LT(taken, names.size());
    EXPECT_GE(taken, 8u);
    unregisterTemporary(names[0].c_str());
    EXPECT_TRUE(registerTemporary(names[taken].c_str()));
    unregisterTemporary(names[taken].c_str());
    for (std::size_t n = 1; n < taken; ++n) unregisterTemporary(names[n].c_str());
    EXPECT_TRUE(registerTemporaryFolder(names[0].c_str()));
    unregisterTemporaryFolder(names[0].c_str());
}

// Blocks reserved for the new file beforehand leave its size what was
// written, whatever was reserved.
TEST_F(ReplaceFile, ReservedBlocksLeaveTheSizeWritten) {
    const std::string bytes(std::size_t(3) << 20, 'x');
    for (const std::uint64_t reserve : {std::uint64_t(0), std::uint64_t(bytes.size() / 2),
                                        std::uint64_t(bytes.size()), std::uint64_t(2 * bytes.size())}) {
        ReplaceOptions how;
        how.reserve = reserve;
        const ReplaceError e = replaceFile(target, [&](std::ostream& out) { out << bytes; },
                                           std::ios::binary, how);
        ASSERT_FALSE(e) << e.code.message();
        EXPECT_EQ(fs::file_size(target), bytes.size()) << reserve;
        EXPECT_TRUE(readFile(target) == bytes) << reserve;
    }
}
