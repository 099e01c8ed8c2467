// Runs the built program in a fresh folder and checks what it prints, writes
// and returns.
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// How the program's standard input is set up.
enum class Input {
    key,    // a pipe that receives one character once the prompt is shown
    atEnd,  // an empty file
    closed, // no standard input at all
    many,   // a pipe that holds many characters and is never closed
    nonBlockingKey, // as key, with the pipe in non-blocking mode
};

const char* name(Input in) {
    switch (in) {
    case Input::key: return "Key";
    case Input::atEnd: return "AtEnd";
    case Input::closed: return "Closed";
    case Input::many: return "ManyCharacters";
    case Input::nonBlockingKey: return "NonBlockingKey";
    }
    return "";
}

void PrintTo(Input in, std::ostream* os) { *os << name(in); }

// The user that runs the program where the test runs as root, so that
// permissions refuse as they would for any user.
constexpr uid_t nobody = 65534;

// Exit status of a child that could not set up its run (a private read-only
// mount where the system allows none): the test is skipped.
constexpr int cannotSetUp = 77;

// How the program is started.
struct Start {
    Input input = Input::atEnd;
    bool removeDir = false;     // the working folder is deleted right before the start
    bool outReaderGone = false; // standard output is a pipe whose reader has closed it
    bool asNobody = false;      // run as user nobody if the test runs as root
    bool readOnlyFolder = false; // the working folder is a read-only mount of its own
    rlim_t fileSizeLimit = RLIM_INFINITY; // bytes that the program may write to a file
    bool closeFails = false;    // closing the results file reports an I/O error (EIO)
    int leftovers = 0;          // temporary files of killed runs with the program's own pid
};

struct Outcome {
    std::string out;
    std::string err;
    std::string outBeforeKey;  // standard output before the key was sent (the key inputs)
    bool waitedForKey = false; // blocked reading standard input once the prompt was out
    bool keyLeft = false;      // the key still stood unread in the pipe after the end
    int status = -1;           // exit status, or -1 if it did not exit normally in time
};

std::string normalOut(const std::string& dirLine) {
    return "Field Constructor!\nField Constructor!\nField Constructor!\nField Constructor!\n"
           "World Constructor!\n" +
           dirLine + "\nProgramm finished! Press any key to exit.\n" +
           "Field Destructor!\nField Destructor!\nField Destructor!\nField Destructor!\n";
}

const char* const prompt = "Programm finished! Press any key to exit.\n";
constexpr auto limit = std::chrono::seconds(20);

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether process pid sleeps waiting for its standard input, as the kernel
// reports it: the system call's number, then its arguments, the first being
// the descriptor for a read (a poll's first argument is its list).
bool waitsForInput(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string first;
    if (!(in >> number >> first)) return false;
    return (number == SYS_read && first == "0x0") || number == SYS_ppoll
#ifdef SYS_poll
           || number == SYS_poll
#endif
        ;
}

// The child process: the program started with its standard streams set up.
struct Child {
    pid_t pid = -1;
    bool reaped = false;
    int wstatus = 0;

    // Whether it has ended; its status is kept when it has.
    bool ended() {
        if (!reaped && waitpid(pid, &wstatus, WNOHANG) == pid) reaped = true;
        return reaped;
    }
};

// Runs the program with dir as its working directory.
Outcome runDomain(const fs::path& dir, const Start& start) {
    TempDir logs;
    const fs::path outFile = logs.path / "out";
    const fs::path errFile = logs.path / "err";
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    const bool key = start.input == Input::key || start.input == Input::nonBlockingKey;
    if ((key || start.input == Input::many) && pipe(inPipe) != 0) return {};
    // The flag belongs to the pipe's read end itself, which the child shares.
    if (start.input == Input::nonBlockingKey && fcntl(inPipe[0], F_SETFL, O_NONBLOCK) != 0)
        return {};
    if (start.outReaderGone) {
        if (pipe(outPipe) != 0) return {};
        close(outPipe[0]);
    }
    // A program that has already ended must fail a write, not end the test.
    signal(SIGPIPE, SIG_IGN);
    if (start.input == Input::many) {
        // Much more than one character, yet less than the pipe holds, so that
        // the write does not block; the pipe stays open until the end.
        const std::string chars(50000, 'x');
        if (write(inPipe[1], chars.data(), chars.size()) != ssize_t(chars.size())) return {};
    }

    Child child;
    child.pid = fork();
    if (child.pid < 0) return {};
    if (child.pid == 0) {
        // Standard output and error first, so that neither takes descriptor 0
        // when standard input is to be closed.
        const int outFd = start.outReaderGone
                              ? outPipe[1]
                              : open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(outFd, 1);
        dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (start.input == Input::closed)
            close(0);
        else
            dup2(start.input == Input::atEnd ? open("/dev/null", O_RDONLY) : inPipe[0], 0);
        if (start.input == Input::closed && fcntl(0, F_GETFD) != -1) _exit(125);
        if (inPipe[1] >= 0) close(inPipe[1]);
        signal(SIGPIPE, SIG_DFL);
        if (start.readOnlyFolder &&
            (unshare(CLONE_NEWNS) != 0 ||
             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0))
            _exit(cannotSetUp);
        if (start.asNobody && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(126);
        const rlimit size{start.fileSizeLimit, start.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(126);
        if (start.closeFails) {
            setenv("LD_PRELOAD", CLOSE_FAILS_LIB, 1);
            // The shim comes before the sanitizers' runtime in an ASan build.
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        }
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (start.removeDir && rmdir(dir.c_str()) != 0) _exit(126);
        // The pid stays the program's across exec, as pid 1 is every run's
        // in a container.
        for (int n = 0; n < start.leftovers; ++n) {
            const std::string name = "results/fields.vti." + std::to_string(getpid()) + "-" +
                                     std::to_string(n) + ".tmp";
            if (close(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)) != 0) _exit(126);
        }
        execl(DOMAIN_EXE, DOMAIN_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (outPipe[1] >= 0) close(outPipe[1]);

    Outcome run;
    if (key) {
        // The character goes in only once the program waits for it, as a user
        // types it; by then the prompt must be out.
        waitUntil([&] { return child.ended() || waitsForInput(child.pid); }, limit);
        run.outBeforeKey = readFile(outFile);
        run.waitedForKey = !child.ended() && waitsForInput(child.pid);
        if (run.outBeforeKey.find(prompt) == std::string::npos) {
            ADD_FAILURE() << "no prompt before the program " << (child.ended() ? "ended" : "read")
                          << "; standard output was:\n"
                          << run.outBeforeKey;
            kill(child.pid, SIGKILL);
        } else if (write(inPipe[1], "\n", 1) != 1) {
            ADD_FAILURE() << "could not send the key";
        }
    }
    if (!waitUntil([&] { return child.ended(); }, limit)) {
        ADD_FAILURE() << "the program did not end within " << limit.count() << " s";
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &child.wstatus, 0);
    } else if (WIFEXITED(child.wstatus)) {
        run.status = WEXITSTATUS(child.wstatus);
    }
    if (key) {
        // The program reads the key it waited for: none is left in the pipe.
        char c;
        fcntl(inPipe[0], F_SETFL, O_NONBLOCK);
        run.keyLeft = read(inPipe[0], &c, 1) == 1;
    }
    if (inPipe[0] >= 0) close(inPipe[0]);
    if (inPipe[1] >= 0) close(inPipe[1]);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

}  // namespace

// A pipe that has no character yet, in blocking mode or not: the program
// waits for the key before the fields end.
class ProgramWaitingFor : public ::testing::TestWithParam<Input> {};

TEST_P(ProgramWaitingFor, AKeyBeforeTheFieldsEnd) {
    TempDir dir;
    const Outcome run = runDomain(dir.path, {GetParam()});
    EXPECT_TRUE(run.waitedForKey);
    EXPECT_FALSE(run.keyLeft) << "the program ended without reading the key";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, normalOut("Directory created!"));
    EXPECT_EQ(run.outBeforeKey, normalOut("Directory created!").substr(0, run.outBeforeKey.size()));
    EXPECT_EQ(run.outBeforeKey.find("Destructor"), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir.path / "results" / "fields.vti"), expectedFile());
}

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramWaitingFor,
                         ::testing::Values(Input::key, Input::nonBlockingKey),
                         [](const ::testing::TestParamInfo<Input>& info) {
                             return name(info.param);
                         });

// Standard input at its end, closed or holding much more than one character:
// each run ends by itself with the same output and file.
class ProgramWithInput : public ::testing::TestWithParam<Input> {};

TEST_P(ProgramWithInput, EndsNormallyWithTheSameFile) {
    TempDir dir;
    const Outcome run = runDomain(dir.path, {GetParam()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, normalOut("Directory created!"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir.path / "results" / "fields.vti"), expectedFile());
}

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramWithInput,
                         ::testing::Values(Input::atEnd, Input::closed, Input::many),
                         [](const ::testing::TestParamInfo<Input>& info) {
                             return name(info.param);
                         });

// A run in a folder set up to make one step meet a failure, or a stale file:
// the lines it prints, what it reports on standard error and what it leaves.
struct Trouble {
    const char* name;
    // Sets up the folder dir; returns the folder to run in.
    fs::path (*setUp)(const fs::path& dir);
    Start start;
    const char* dirLine; // the directory step's line; nullptr: standard output goes nowhere
    const char* err;
    // Checks what the run left in dir, the folder given to setUp.
    void (*check)(const fs::path& dir);
};

void PrintTo(const Trouble& t, std::ostream* os) { *os << t.name; }

const std::string previous = "the previous run's results\n";

fs::path staleLongerFile(const fs::path& dir) {
    fs::create_directory(dir / "results");
    std::ofstream(dir / "results" / "fields.vti") << std::string(100000, '#');
    return dir;
}

// A previous run's file, which a failed run must leave as it is.
fs::path previousFile(const fs::path& dir) {
    fs::create_directory(dir / "results");
    std::ofstream(dir / "results" / "fields.vti") << previous;
    return dir;
}

fs::path fileNamedResults(const fs::path& dir) {
    std::ofstream(dir / "results") << "not a directory";
    return dir;
}

// A folder that the run deletes right before the program starts in it.
fs::path goneFolder(const fs::path& dir) {
    fs::create_directory(dir / "gone");
    return dir / "gone";
}

// A FIFO at the file's name, which an open would wait on for a reader.
fs::path fifoAtName(const fs::path& dir) {
    fs::create_directory(dir / "results");
    if (mkfifo((dir / "results" / "fields.vti").c_str(), 0644) != 0) ADD_FAILURE() << "no FIFO";
    return dir;
}

// A symbolic link at the file's name, whose target a write would overwrite.
// A temporary file that a run killed an hour ago left beside the previous
// file.
// The new file of a run killed (SIGKILL) while it wrote, beside the previous
// file; defined below, with the held runs.
fs::path deadRunsLeftover(const fs::path& dir);

// A folder at the file's name, which the run must leave alone.
fs::path folderAtName(const fs::path& dir) {
    fs::create_directories(dir / "results" / "fields.vti");
    return dir;
}

// A symbolic link to a folder at the file's name: the link is replaced, as
// any link there is; the folder stays empty.
fs::path symlinkToFolderAtName(const fs::path& dir) {
    fs::create_directory(dir / "results");
    fs::create_directory(dir / "folder");
    fs::create_symlink("../folder", dir / "results" / "fields.vti");
    return dir;
}

fs::path symlinkAtName(const fs::path& dir) {
    fs::create_directory(dir / "results");
    std::ofstream(dir / "target") << previous;
    fs::create_symlink("../target", dir / "results" / "fields.vti");
    return dir;
}

// Makes p belong to nobody where the test runs as root.
void giveToNobody(const fs::path& p) {
    if (geteuid() == 0 && chown(p.c_str(), nobody, nobody) != 0) ADD_FAILURE() << "chown " << p;
}

// A folder in which the program's user may not make anything; the
// temporary folder above it open to every user.
fs::path folderWithoutWritePermission(const fs::path& dir) {
    fs::create_directory(dir / "run");
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(dir / "run", fs::perms(0555));
    return dir / "run";
}

// A previous file that its owner, the program's user, made read-only.
fs::path readOnlyFile(const fs::path& dir) {
    fs::permissions(dir, fs::perms(0755));
    fs::create_directory(dir / "run");
    previousFile(dir / "run");
    for (const char* p : {"run", "run/results", "run/results/fields.vti"}) giveToNobody(dir / p);
    fs::permissions(dir / "run" / "results" / "fields.vti", fs::perms(0444));
    return dir / "run";
}

fs::path asItIs(const fs::path& dir) { return dir; }

void fileIsExpected(const fs::path& dir) {
    EXPECT_EQ(readFile(dir / "results" / "fields.vti"), expectedFile());
}

void previousFileKept(const fs::path& dir) {
    EXPECT_EQ(readFile(dir / "results" / "fields.vti"), previous);
}

void fileIsExpectedAndTargetKept(const fs::path& dir) {
    EXPECT_FALSE(fs::is_symlink(dir / "results" / "fields.vti"));
    fileIsExpected(dir);
    EXPECT_EQ(readFile(dir / "target"), previous);
}

void fileIsExpectedAndFolderEmpty(const fs::path& dir) {
    EXPECT_FALSE(fs::is_symlink(dir / "results" / "fields.vti"));
    fileIsExpected(dir);
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

void folderAtNameKept(const fs::path& dir) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "results" / "fields.vti")));
    EXPECT_TRUE(fs::is_empty(dir / "results" / "fields.vti"));
}

void readOnlyFileKept(const fs::path& dir) {
    previousFileKept(dir / "run");
    EXPECT_EQ(fs::status(dir / "run" / "results" / "fields.vti").permissions(), fs::perms(0444));
}

void fileNamedResultsUnchanged(const fs::path& dir) {
    EXPECT_EQ(readFile(dir / "results"), "not a directory");
}

void goneFolderStaysGone(const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "gone")); }

void nothingMade(const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "run" / "results")); }

// The names in results, if it is a folder: fields.vti at most, never a
// temporary file left behind.
std::string resultsEntries(const fs::path& dir) {
    std::string names;
    if (fs::is_directory(fs::symlink_status(dir / "results")))
        for (const auto& e : fs::directory_iterator(dir / "results"))
            names += e.path().filename().string() + " ";
    return names;
}

class ProgramMeeting : public ::testing::TestWithParam<Trouble> {};

TEST_P(ProgramMeeting, ReportsItAndEndsNormally) {
    const Trouble t = GetParam();
    TempDir dir;
    const fs::path runDir = t.setUp(dir.path);
    const Outcome run = runDomain(runDir, t.start);
    if (run.status == cannotSetUp) GTEST_SKIP() << "no private read-only mount on this system";
    EXPECT_EQ(run.status, 0);
    if (t.dirLine) {
        EXPECT_EQ(run.out, normalOut(t.dirLine));
    }
    EXPECT_EQ(run.err, t.err);
    const std::string entries = resultsEntries(runDir);
    if (t.start.leftovers == 0) {
        EXPECT_TRUE(entries.empty() || entries == "fields.vti ") << "results holds " << entries;
    }
    t.check(dir.path);
}

Start gone() {
    Start s;
    s.removeDir = true;
    return s;
}

Start noOutputReader() {
    Start s;
    s.outReaderGone = true;
    return s;
}

// The file size limit below the file's 1442 bytes, above the console lines'.
Start sizeLimit() {
    Start s;
    s.fileSizeLimit = 1024;
    return s;
}

Start closeFails() {
    Start s;
    s.closeFails = true;
    return s;
}

Start nobodyUser() {
    Start s;
    s.asNobody = true;
    return s;
}

Start leftoversOfThisPid() {
    Start s;
    s.leftovers = 200;
    return s;
}

Start readOnlyMount() {
    Start s;
    s.readOnlyFolder = true;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramMeeting,
    ::testing::Values(
        // A second run replaces a stale, longer file.
        Trouble{"StaleLongerFile", staleLongerFile, {}, "Directory already exists!", "",
                fileIsExpected},
        // A regular file named results counts as existing but cannot be opened.
        Trouble{"FileNamedResults", fileNamedResults, {}, "Directory already exists!",
                "Could not open results/fields.vti\n", fileNamedResultsUnchanged},
        Trouble{"DirectoryThatCannotBeCreated", goneFolder, gone(),
                "Failed to create directory for some other reason!",
                "Could not open results/fields.vti\n", goneFolderStaysGone},
        Trouble{"NoPermissionForTheDirectory", folderWithoutWritePermission, nobodyUser(),
                "Failed to create directory for some other reason!",
                "Could not open results/fields.vti\n", nothingMade},
        Trouble{"ReadOnlyFileSystem", folderWithoutWritePermission, readOnlyMount(),
                "Failed to create directory for some other reason!",
                "Could not open results/fields.vti\n", nothingMade},
        Trouble{"ReadOnlyFile", readOnlyFile, nobodyUser(), "Directory already exists!",
                "Could not open results/fields.vti\n", readOnlyFileKept},
        // Many leftovers of killed runs under the program's own pid do not
        // keep it from a name of its own.
        Trouble{"LeftoversUnderTheSamePid", previousFile, leftoversOfThisPid(),
                "Directory already exists!", "", fileIsExpected},
        // The next run removes what a killed one left.
        Trouble{"LeftoverOfADeadRun", deadRunsLeftover, {}, "Directory already exists!", "",
                fileIsExpected},
        // A size limit makes the write fail; it does not end the run.
        Trouble{"FileSizeLimit", previousFile, sizeLimit(), "Directory already exists!",
                "Could not write results/fields.vti\n", previousFileKept},
        // Every byte written, but the close reports an I/O error, as a
        // network file system's deferred error shows.
        Trouble{"ErrorOnClose", previousFile, closeFails(), "Directory already exists!",
                "Could not write results/fields.vti\n", previousFileKept},
        Trouble{"FifoAtTheName", fifoAtName, {}, "Directory already exists!", "", fileIsExpected},
        Trouble{"SymlinkAtTheName", symlinkAtName, {}, "Directory already exists!", "",
                fileIsExpectedAndTargetKept},
        Trouble{"SymlinkToAFolderAtTheName", symlinkToFolderAtName, {},
                "Directory already exists!", "", fileIsExpectedAndFolderEmpty},
        Trouble{"FolderAtTheName", folderAtName, {}, "Directory already exists!",
                "Could not open results/fields.vti\n", folderAtNameKept},
        // Standard output a pipe without a reader neither ends the run nor
        // changes the file.
        Trouble{"OutputPipeWithoutReader", asItIs, noOutputReader(), nullptr, "",
                fileIsExpected}),
    [](const ::testing::TestParamInfo<Trouble>& info) { return std::string(info.param.name); });

// Runs started side by side in one folder: each replaces the file whole, so
// one whole file stands at the end, and nothing else.
TEST(ProgramsSideBySide, LeaveOneWholeFileAndNothingElse) {
    TempDir dir;
    TempDir logs;
    constexpr int runs = 20;
    pid_t pids[runs];
    for (int r = 0; r < runs; ++r) {
        pids[r] = fork();
        ASSERT_GE(pids[r], 0);
        if (pids[r] == 0) {
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(open("/dev/null", O_WRONLY), 1);
            const std::string err = (logs.path / std::to_string(r)).string();
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            if (chdir(dir.path.c_str()) != 0) _exit(126);
            execl(DOMAIN_EXE, DOMAIN_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    for (int r = 0; r < runs; ++r) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[r], &status, 0), pids[r]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << r << ": " << status;
        EXPECT_EQ(readFile(logs.path / std::to_string(r)), "") << "run " << r;
    }
    EXPECT_EQ(resultsEntries(dir.path), "fields.vti ");
    fileIsExpected(dir.path);
}

namespace {

// A run held in the close of its temporary file, as a large write would be
// when the user interrupts it.
class HeldRun {
public:
    // Starts the program in dir with the shim that holds it; `hangUpIgnored`
    // starts it as nohup does.
    HeldRun(const fs::path& dir, bool hangUpIgnored) : mark(logs.path / "blocked") {
        child.pid = fork();
        if (child.pid != 0) return;
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(open((logs.path / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open((logs.path / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        // The signals as a shell starts a program, whatever the test runner set.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        if (hangUpIgnored) signal(SIGHUP, SIG_IGN);
        setenv("LD_PRELOAD", BLOCK_ON_CLOSE_LIB, 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        setenv("DOMAIN_BLOCKED_MARK", mark.c_str(), 1);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(DOMAIN_EXE, DOMAIN_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    ~HeldRun() {
        if (child.pid > 0 && !child.ended()) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Whether the program reached the close of its temporary file and waits
    // there.
    bool held() {
        return waitUntil([&] { return child.ended() || fs::exists(mark); }, limit) &&
               !child.ended();
    }

    // Sends sig; whether the program then ended by that signal.
    bool endedBy(int sig) {
        kill(child.pid, sig);
        if (!waitUntil([&] { return child.ended(); }, limit)) return false;
        return WIFSIGNALED(child.wstatus) && WTERMSIG(child.wstatus) == sig;
    }

    // What the program wrote on standard output and error, for a failure's
    // message.
    std::string output() const {
        return readFile(logs.path / "out") + readFile(logs.path / "err");
    }

    pid_t pid() const { return child.pid; }

private:
    TempDir logs;
    const fs::path mark;
    Child child;
};


// Whether process pid ignores sig, as /proc/PID/status says (SigIgn).
bool ignores(pid_t pid, int sig) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 7, "SigIgn:") == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

std::string signalName(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    }
    return std::to_string(sig);
}

}  // namespace

fs::path deadRunsLeftover(const fs::path& dir) {
    previousFile(dir);
    {
        HeldRun killed(dir, false);
        if (!killed.held()) ADD_FAILURE() << "the run never reached its close: " << killed.output();
        // Its end kills it outright, leaving its new file.
    }
    if (resultsEntries(dir).find(".tmp ") == std::string::npos)
        ADD_FAILURE() << "the killed run left no new file: " << resultsEntries(dir);
    return dir;
}

// An interrupt in the middle of the write: the program ends as the signal
// ends it, the previous file stays whole and no temporary file is left.
class ProgramInterruptedBy : public ::testing::TestWithParam<int> {};

TEST_P(ProgramInterruptedBy, LeavesThePreviousFileAndNoTemporary) {
    TempDir dir;
    previousFile(dir.path);
    HeldRun run(dir.path, false);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.held()) << "the program never reached the close; its output:\n"
                            << run.output();
    ASSERT_NE(resultsEntries(dir.path).find(".tmp"), std::string::npos)
        << "no temporary file while the write is held";
    EXPECT_TRUE(run.endedBy(GetParam())) << run.output();
    EXPECT_EQ(resultsEntries(dir.path), "fields.vti ");
    previousFileKept(dir.path);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramInterruptedBy, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return signalName(info.param);
                         });

// Started as nohup starts it, the program keeps ignoring SIGHUP while it
// writes; the temporary file still goes on SIGTERM.
TEST(ProgramStartedIgnoringHangUp, KeepsIgnoringIt) {
    TempDir dir;
    previousFile(dir.path);
    HeldRun run(dir.path, true);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.held()) << run.output();
    EXPECT_TRUE(ignores(run.pid(), SIGHUP));
    EXPECT_FALSE(ignores(run.pid(), SIGTERM));
    EXPECT_TRUE(run.endedBy(SIGTERM)) << run.output();
    EXPECT_EQ(resultsEntries(dir.path), "fields.vti ");
    previousFileKept(dir.path);
}
