// Runs the built program in a fresh folder and checks what it prints, writes
// and returns.
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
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
    many,   // a file of many characters
};

const char* name(Input in) {
    switch (in) {
    case Input::key: return "Key";
    case Input::atEnd: return "AtEnd";
    case Input::closed: return "Closed";
    case Input::many: return "ManyCharacters";
    }
    return "";
}

void PrintTo(Input in, std::ostream* os) { *os << name(in); }

struct Outcome {
    std::string out;
    std::string err;
    std::string outBeforeKey;  // standard output before the key was sent (Input::key)
    bool waitedForKey = false; // still running a while after the prompt (Input::key)
    int status = -1;           // exit status, or -1 if it did not exit normally in time
};

std::string normalOut(const std::string& dirLine) {
    return "Field Constructor!\nField Constructor!\nField Constructor!\nField Constructor!\n"
           "World Constructor!\n" +
           dirLine + "\nProgramm finished! Press any key to exit.\n" +
           "Field Destructor!\nField Destructor!\nField Destructor!\nField Destructor!\n";
}

const char* const prompt = "Programm finished! Press any key to exit.\n";

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the program with dir as its working directory; with removeDir the
// folder is deleted right before the program starts, so that nothing can be
// created in it.
Outcome runDomain(const fs::path& dir, Input input, bool removeDir = false) {
    TempDir logs;
    const fs::path outFile = logs.path / "out";
    const fs::path errFile = logs.path / "err";
    const fs::path inFile = logs.path / "in";
    if (input == Input::many) std::ofstream(inFile) << std::string(100000, 'x') << '\n';
    int pipeFds[2] = {-1, -1};
    if (input == Input::key && pipe(pipeFds) != 0) return {};

    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        int in = -1;
        if (input == Input::key) in = pipeFds[0];
        if (input == Input::atEnd) in = open("/dev/null", O_RDONLY);
        if (input == Input::many) in = open(inFile.c_str(), O_RDONLY);
        if (input == Input::closed) close(0);
        else dup2(in, 0);
        if (input == Input::key) close(pipeFds[1]);
        dup2(open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (removeDir && rmdir(dir.c_str()) != 0) _exit(126);
        execl(DOMAIN_EXE, DOMAIN_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }

    Outcome run;
    if (input == Input::key) {
        close(pipeFds[0]);
        // The character goes in only once the prompt is out, as a user types it.
        waitUntil([&] { return readFile(outFile).find(prompt) != std::string::npos; },
                  std::chrono::seconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int early = 0;
        run.waitedForKey = waitpid(pid, &early, WNOHANG) == 0;
        run.outBeforeKey = readFile(outFile);
        // A program that has already ended must fail the write, not end the test.
        signal(SIGPIPE, SIG_IGN);
        if (write(pipeFds[1], "\n", 1) != 1) ADD_FAILURE() << "could not send the key";
        close(pipeFds[1]);
    }
    int wstatus = 0;
    const bool ended = waitUntil([&] { return waitpid(pid, &wstatus, WNOHANG) == pid; },
                                 std::chrono::seconds(20));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
    } else if (WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    }
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

}  // namespace

TEST(Program, WaitsForAKeyBeforeTheFieldsEnd) {
    TempDir dir;
    const Outcome run = runDomain(dir.path, Input::key);
    EXPECT_TRUE(run.waitedForKey);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, normalOut("Directory created!"));
    EXPECT_EQ(run.outBeforeKey, normalOut("Directory created!").substr(0, run.outBeforeKey.size()));
    EXPECT_EQ(run.outBeforeKey.find("Destructor"), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir.path / "results" / "fields.vti"), expectedFile());
}

// Standard input at its end, closed or holding much more than one character:
// each run ends by itself with the same output and file.
class ProgramWithInput : public ::testing::TestWithParam<Input> {};

TEST_P(ProgramWithInput, EndsNormallyWithTheSameFile) {
    TempDir dir;
    const Outcome run = runDomain(dir.path, GetParam());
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

TEST(Program, SecondRunOverwritesAStaleLongerFile) {
    TempDir dir;
    fs::create_directory(dir.path / "results");
    std::ofstream(dir.path / "results" / "fields.vti") << std::string(100000, '#');
    const Outcome run = runDomain(dir.path, Input::atEnd);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, normalOut("Directory already exists!"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir.path / "results" / "fields.vti"), expectedFile());
}

TEST(Program, RegularFileNamedResultsCountsAsExistingButCannotBeOpened) {
    TempDir dir;
    std::ofstream(dir.path / "results") << "not a directory";
    const Outcome run = runDomain(dir.path, Input::atEnd);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, normalOut("Directory already exists!"));
    EXPECT_EQ(run.err, "Could not open results/fields.vti\n");
    EXPECT_EQ(readFile(dir.path / "results"), "not a directory");
}

TEST(Program, DirectoryThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
    TempDir dir;
    const fs::path gone = dir.path / "gone";
    fs::create_directory(gone);
    const Outcome run = runDomain(gone, Input::atEnd, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, normalOut("Failed to create directory for some other reason!"));
    EXPECT_EQ(run.err, "Could not open results/fields.vti\n");
    EXPECT_FALSE(fs::exists(gone));
}

TEST(Program, FailedWriteIsReported) {
    TempDir dir;
    fs::create_directory(dir.path / "results");
    fs::create_symlink("/dev/full", dir.path / "results" / "fields.vti");
    const Outcome run = runDomain(dir.path, Input::atEnd);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, normalOut("Directory already exists!"));
    EXPECT_EQ(run.err, "Could not write results/fields.vti\n");
}
