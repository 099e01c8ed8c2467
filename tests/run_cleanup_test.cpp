// The parallel commit's own names and the clean-up that rests on them: run
// ids, the marker a run leaves in its folder, the record an index begins
// with, what a reader of the previous index finds at its name, and which
// folders the clean-up removes: a dead run's of this index, never a live
// run's, a user's, another index's or one an index still names.
#include "files/read_file.h"
#include "parallel/parallel_commit.h"
#include "parallel/run_marker.h"

#include <chrono>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"

using namespace domain::detail;
namespace fs = std::filesystem;

namespace {

// Two distinct run ids of 32 hex digits each. Being fixed, they let a test make a folder's name,
// its marker and an index's record agree or differ on purpose.
constexpr const char* id = "00112233445566778899aabbccddeeff";
constexpr const char* otherId = "ffeeddccbbaa99887766554433221100";

// The stream is a temporary, so the file is closed at the end of the statement and its bytes are
// there for whatever reads it next. Text already in the file is replaced.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A marker of this process whose start differs: a reused pid, so dead.
RunMarker deadMarker(const std::string& file, const std::string& run) {
    RunMarker m = thisProcessMarker(file, run);
    const std::size_t colon = m.started.rfind(':');
    m.started = m.started.substr(0, colon + 1) +
                std::to_string(std::stoull(m.started.substr(colon + 1)) + 1);
    return m;
}

// A marker of a run on another host, which no writer here can judge.
RunMarker elsewhereMarker(const std::string& file, const std::string& run) {
    RunMarker m = deadMarker(file, run);
    m.host = "another-host-" + m.host;
    m.system = "0123456789abcdef";
    return m;
}

// The temporary index a run writes: its record first.
std::string temporaryIndexText(const std::string& run) {
    return recordComment(IndexRecord{run, ""}) + "<VTKFile";
}

// A run's folder <stem>.<run> in `folder` with two pieces and `marker`.
fs::path makeRun(const fs::path& folder, const std::string& stem, const std::string& run,
                 const RunMarker* marker) {
    // The folder's name comes from `stem` and `run` while the marker is passed in whole, so the
    // two can be made to contradict each other. A null marker leaves the folder with its pieces
    // only.
    const fs::path set = folder / (stem + "." + run);
    fs::create_directory(set);
    put(set / "piece_0.vti", "piece\n");
    put(set / "piece_1.vti", "piece\n");
    if (marker != nullptr) put(set / markerName, markerText(*marker));
    return set;
}

// The unfinished index stands beside the run's folder, not in it: stem "fields" gives
// fields.pvti.<run>.tmp next to fields.<run>.
fs::path temporaryOf(const fs::path& folder, const std::string& stem, const std::string& run) {
    return folder / (stem + ".pvti." + run + ".tmp");
}

}  // namespace

TEST(RunId, IsNewEachTimeAnd32HexDigits) {
    // A set drops duplicates, so 1000 entries after 1000 calls show that no id came twice.
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string made = makeRunId();
        EXPECT_TRUE(isRunId(made)) << made;
        seen.insert(made);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(RunMarker, ReadsBackAsWritten) {
    const RunMarker m = thisProcessMarker("fields.pvti", id);
    RunMarker back;
    ASSERT_TRUE(parseMarker(markerText(m), back));
    EXPECT_EQ(back.file, "fields.pvti");
    EXPECT_EQ(back.id, id);
    EXPECT_EQ(back.host, m.host);
    EXPECT_EQ(back.pid, static_cast<unsigned long long>(getpid()));
    EXPECT_EQ(back.started, m.started);
    EXPECT_EQ(back.system, m.system);
    EXPECT_FALSE(m.started.empty());
    EXPECT_EQ(m.system.size(), 16u);
}

namespace {

struct BadMarker {
    const char* row;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the struct's bytes.
void PrintTo(const BadMarker& b, std::ostream* os) { *os << b.row; }

class MarkerText : public ::testing::TestWithParam<BadMarker> {};

}  // namespace

TEST_P(MarkerText, NotAWholeMarkerIsRefused) {
    RunMarker m;
    EXPECT_FALSE(parseMarker(GetParam().text, m));
}

// Apart from the empty text, each row spoils a complete marker in one place. "1x" catches a number
// parser that stops at the first character that is no digit, and CutShort lacks only the last
// newline, as a write that broke off would leave it. The row names become part of the test names,
// so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, MarkerText,
    ::testing::Values(
        BadMarker{"Empty", ""},
        BadMarker{"AnotherMaker", "made-by someone else\nfile f.pvti\nrun 00112233445566778899aabbccddeeff\n"
                                  "host h\npid 1\nstarted s\n"},
        BadMarker{"NoFile", "made-by domain parallel writer\nrun 00112233445566778899aabbccddeeff\n"
                            "host h\npid 1\nstarted s\n"},
        BadMarker{"ShortId", "made-by domain parallel writer\nfile f.pvti\nrun 0011\nhost h\npid 1\n"
                             "started s\n"},
        BadMarker{"PidNotANumber", "made-by domain parallel writer\nfile f.pvti\n"
                                   "run 00112233445566778899aabbccddeeff\nhost h\npid 1x\nstarted s\n"},
        BadMarker{"CutShort", "made-by domain parallel writer\nfile f.pvti\n"
                              "run 00112233445566778899aabbccddeeff\nhost h\npid 1\nstarted s"}),
    [](const ::testing::TestParamInfo<BadMarker>& info) { return std::string(info.param.row); });

TEST(RunIsDead, OnlyWhereThisHostShowsItsProcessGone) {
    const RunMarker live = thisProcessMarker("f.pvti", id);
    EXPECT_FALSE(runIsDead(live));
    EXPECT_TRUE(runIsDead(deadMarker("f.pvti", id)));
    RunMarker elsewhere = deadMarker("f.pvti", id);
    // A pid says nothing about processes on another machine, so the run must count as not dead
    // although its start matches nothing here. Prefixing this host's own name makes sure that the
    // two differ.
    elsewhere.host = "another-host-" + live.host;
    EXPECT_FALSE(runIsDead(elsewhere));
    const pid_t child = fork();
    // _exit skips the exit handlers and the stream buffers that the child inherited from the test
    // runner, which would otherwise run or print twice.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Reaping the child takes its pid out of the process table, so the marker below names a
    // process that no longer exists at all.
    waitpid(child, nullptr, 0);
    RunMarker gone = live;
    gone.pid = static_cast<unsigned long long>(child);
    EXPECT_TRUE(runIsDead(gone));
}

// A marker of this host whose process has ended is still never judged dead
// where it gives another PID namespace or boot (another system token), or
// none (an earlier version's marker).
TEST(RunIsDead, NeverForAnotherSystemOrNone) {
    RunMarker other = deadMarker("f.pvti", id);
    ASSERT_TRUE(runIsDead(other));
    other.system = other.system == "0123456789abcdef" ? "fedcba9876543210" : "0123456789abcdef";
    EXPECT_FALSE(runIsDead(other));
    EXPECT_EQ(runLiveness(other), Liveness::unknown);
    RunMarker none = deadMarker("f.pvti", id);
    none.system.clear();
    RunMarker parsed;
    ASSERT_TRUE(parseMarker(markerText(none).substr(0, markerText(none).rfind("system ")), parsed));
    EXPECT_FALSE(runIsDead(parsed));
    EXPECT_EQ(runLiveness(thisProcessMarker("f.pvti", id)), Liveness::alive);
}

namespace {

// What stands at a name that the previous index is read from.
enum class Standing { regular, fifo, linkToFifo, linkToDevZero, folder, nothing, tooLarge };

struct AtName {
    const char* row;
    Standing what;
    // Whether readRegularFile is expected to deliver the content; where it is false, the text must
    // stay empty too.
    bool read;
};

void PrintTo(const AtName& a, std::ostream* os) { *os << a.row; }

class WhatStands : public ::testing::TestWithParam<AtName> {};

}  // namespace

TEST_P(WhatStands, IsReadOnlyWhereARegularFileOfBoundedSize) {
    TempDir dir;
    const fs::path name = dir.path / "fields.pvti";
    switch (GetParam().what) {
    case Standing::regular: put(name, "<!-- x -->\n"); break;
    case Standing::fifo: ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); break;
    case Standing::linkToFifo:
        ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
        // A relative link target is resolved from the folder that holds the link, so this reaches
        // the FIFO made just above whatever the working directory is.
        fs::create_symlink("fifo", name);
        break;
    case Standing::linkToDevZero: fs::create_symlink("/dev/zero", name); break;
    case Standing::folder: fs::create_directory(name); break;
    case Standing::nothing: break;
    // 5000 bytes exceed the limit of 4096 passed below, so the file is refused for its size alone.
    case Standing::tooLarge: put(name, std::string(5000, 'x')); break;
    }
    // A FIFO opened for reading would wait for a writer for ever; /dev/zero
    // read whole would never end.
    std::string text;
    // The result converts to true on failure, hence the negation before it is compared with the
    // row's expectation.
    EXPECT_EQ(!readRegularFile(name, text, 4096), GetParam().read);
    if (!GetParam().read) {
        EXPECT_EQ(text, "");
    }
    IndexRecord r;
    // No row holds an index record, the regular file having only an ordinary comment, so this is
    // false throughout. It also shows that reading a record neither hangs on a FIFO nor runs on
    // without end on a device.
    EXPECT_FALSE(readIndexRecord(name, r));
}

INSTANTIATE_TEST_SUITE_P(
    Names, WhatStands,
    ::testing::Values(AtName{"RegularFile", Standing::regular, true},
                      AtName{"Fifo", Standing::fifo, false},
                      AtName{"LinkToAFifo", Standing::linkToFifo, false},
                      AtName{"LinkToDevZero", Standing::linkToDevZero, false},
                      AtName{"Folder", Standing::folder, false},
                      AtName{"Nothing", Standing::nothing, false},
                      AtName{"LargerThanTheLimit", Standing::tooLarge, false}),
    [](const ::testing::TestParamInfo<AtName>& info) { return std::string(info.param.row); });

TEST(WhatStands, HeadOfALargerFileIsItsFirstBytes) {
    TempDir dir;
    put(dir.path / "big", std::string(100, 'a') + std::string(5000, 'b'));
    std::string head;
    // Unlike readRegularFile, the limit here cuts instead of refusing: the file has 5100 bytes and
    // the first 100 come back. The letter changes exactly at the limit, so one byte too many would
    // show as a 'b'.
    ASSERT_FALSE(readRegularHead(dir.path / "big", 100, head));
    EXPECT_EQ(head, std::string(100, 'a'));
}

TEST(IndexRecord, ReadsBackFromTheIndexStart) {
    TempDir dir;
    const fs::path index = dir.path / "fields.pvti";
    put(index, recordComment(IndexRecord{id, otherId}) + "<VTKFile type=\"PImageData\">\n");
    IndexRecord r;
    ASSERT_TRUE(readIndexRecord(index, r));
    EXPECT_EQ(r.run, id);
    EXPECT_EQ(r.replaced, otherId);
    // `r` still holds otherId from the read before, so the empty value expected below also shows
    // that a second read overwrites the old field.
    put(index, recordComment(IndexRecord{id, ""}) + "<VTKFile/>\n");
    ASSERT_TRUE(readIndexRecord(index, r));
    EXPECT_EQ(r.run, id);
    EXPECT_EQ(r.replaced, "");
    // The same record behind the root element does not count; it is accepted only where the index
    // begins with it.
    put(index, "<VTKFile/>\n" + recordComment(IndexRecord{id, otherId}));
    EXPECT_FALSE(readIndexRecord(index, r));
}

namespace {

// A dead run's folder whose marker says `file` and `run`, found under the
// folder name of index `stem` and run `id`.
struct Folder {
    const char* row;
    // An empty name stands for a folder without a marker.
    const char* file;
    const char* run;
    bool extraFile;
    bool removed;
};

void PrintTo(const Folder& f, std::ostream* os) { *os << f.row; }

class DeadRunFolder : public ::testing::TestWithParam<Folder> {};

}  // namespace

TEST_P(DeadRunFolder, IsRemovedOnlyWithItsOwnMarker) {
    TempDir dir;
    const Folder& f = GetParam();
    const RunMarker m = deadMarker(f.file, f.run);
    // The folder is fields.<id> in every row; only the marker inside changes, so a row can claim
    // another index or another run than the folder's name does.
    const fs::path set = makeRun(dir.path, "fields", id, f.file[0] != '\0' ? &m : nullptr);
    if (f.extraFile) put(set / "notes.txt", "mine\n");
    removeDeadRuns(dir.path, "fields", std::string());
    EXPECT_EQ(!fs::exists(set), f.removed);
    // With a foreign file in the folder the test leaves open whether the pieces go; it asks only
    // that the foreign file, and so the folder, stays. In the other kept rows the pieces must be
    // untouched.
    if (!f.removed && !f.extraFile) {
        EXPECT_TRUE(fs::exists(set / "piece_1.vti"));
    }
    if (f.extraFile) {
        EXPECT_TRUE(fs::exists(set / "notes.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DeadRunFolder,
    ::testing::Values(Folder{"OwnMarker", "fields.pvti", id, false, true},
                      Folder{"NoMarker", "", id, false, false},
                      Folder{"MarkerOfAnotherIndex", "fields2.pvti", id, false, false},
                      Folder{"MarkerOfAnotherRun", "fields.pvti", otherId, false, false},
                      Folder{"HoldingAFileOfItsOwn", "fields.pvti", id, true, false}),
    [](const ::testing::TestParamInfo<Folder>& info) { return std::string(info.param.row); });

TEST(CleanUp, LeavesAUsersDatedFolder) {
    TempDir dir;
    const fs::path dated = dir.path / "fields.2024-06-01";
    fs::create_directory(dated);
    put(dated / "piece_0.vti", "the user's\n");
    removeDeadRuns(dir.path, "fields", std::string());
    // With an age limit of zero the folder's newness hardly protects it. It must survive because
    // its suffix is no run id and it holds no marker.
    removeRunsOlderThan(dir.path, 0);
    EXPECT_EQ(readFile(dated / "piece_0.vti"), "the user's\n");
}

TEST(CleanUp, RemovesADeadRunsTemporaryIndexWithItsFolder) {
    TempDir dir;
    const RunMarker m = deadMarker("fields.pvti", id);
    const fs::path set = makeRun(dir.path, "fields", id, &m);
    put(temporaryOf(dir.path, "fields", id), temporaryIndexText(id));
    removeDeadRuns(dir.path, "fields", std::string());
    EXPECT_FALSE(fs::exists(set));
    EXPECT_FALSE(fs::exists(temporaryOf(dir.path, "fields", id)));
}

// Only what the library can prove it made goes: a file at a temporary
// index's name beside no run folder, or beside a dead run's but whose first
// line does not name that run, an empty folder at a run folder's name, and a
// file at the name of a marker left beside its folder that is no marker of
// that run, all stay, through every clean-up.
TEST(CleanUp, LeavesAUsersFilesThatLookLikeTheLibrarys) {
    TempDir dir;
    const fs::path lone = temporaryOf(dir.path, "fields", otherId);
    put(lone, "the user's\n");
    const fs::path empty = dir.path / "fields.11111111111111111111111111111111";
    fs::create_directory(empty);
    const RunMarker m = deadMarker("fields.pvti", id);
    makeRun(dir.path, "fields", id, &m);
    const fs::path beside = temporaryOf(dir.path, "fields", id);
    put(beside, temporaryIndexText(otherId));
    const fs::path besideMarker = dir.path / ("fields.22222222222222222222222222222222" +
                                              std::string(markerName));
    put(besideMarker, "the user's\n");
    removeDeadRuns(dir.path, "fields", std::string());
    removeDataSet(dir.path / "fields.pvti");
    EXPECT_EQ(removeRunsOlderThan(dir.path, 0), 0);
    EXPECT_FALSE(fs::exists(dir.path / ("fields." + std::string(id))));
    EXPECT_EQ(readFile(lone), "the user's\n");
    EXPECT_TRUE(fs::is_directory(empty));
    EXPECT_EQ(readFile(beside), temporaryIndexText(otherId));
    EXPECT_EQ(readFile(besideMarker), "the user's\n");
}

TEST(CleanUp, KeepsALiveRunWithItsTemporaryIndex) {
    TempDir dir;
    const RunMarker m = thisProcessMarker("fields.pvti", id);
    const fs::path set = makeRun(dir.path, "fields", id, &m);
    put(temporaryOf(dir.path, "fields", id), temporaryIndexText(id));
    removeDeadRuns(dir.path, "fields", std::string());
    EXPECT_TRUE(fs::exists(set / "piece_0.vti"));
    EXPECT_TRUE(fs::exists(temporaryOf(dir.path, "fields", id)));
}

TEST(CleanUp, KeepsTheDeadRunsThatTheIndexNamesAndReplaced) {
    TempDir dir;
    const RunMarker named = deadMarker("fields.pvti", id);
    const RunMarker replaced = deadMarker("fields.pvti", otherId);
    makeRun(dir.path, "fields", id, &named);
    makeRun(dir.path, "fields", otherId, &replaced);
    // Both runs are dead and carry their own markers, which alone would have them removed. Only
    // this record keeps them: `id` as the run it names, `otherId` as the one that run replaced.
    put(dir.path / "fields.pvti", recordComment(IndexRecord{id, otherId}) + "<VTKFile/>\n");
    removeDeadRuns(dir.path, "fields", std::string());
    EXPECT_TRUE(fs::exists(dir.path / ("fields." + std::string(id)) / "piece_0.vti"));
    EXPECT_TRUE(fs::exists(dir.path / ("fields." + std::string(otherId)) / "piece_0.vti"));
}

TEST(CleanUp, LeavesTheRunsOfAnIndexWhoseNameSharesAPrefix) {
    TempDir dir;
    const RunMarker m = deadMarker("fields2.pvti", id);
    const fs::path set = makeRun(dir.path, "fields2", id, &m);
    removeDeadRuns(dir.path, "fields", std::string());
    // The id matches the existing folder but the stem does not, so removing run `id` of "fields"
    // must not reach fields2.<id>.
    removeRun(dir.path, "fields", id);
    EXPECT_TRUE(fs::exists(set / "piece_0.vti"));
}

TEST(CleanUp, OlderThanRemovesOldRunsThatNoIndexNames) {
    TempDir dir;
    const RunMarker live = elsewhereMarker("fields.pvti", id);
    const RunMarker named = elsewhereMarker("fields.pvti", otherId);
    const fs::path old = makeRun(dir.path, "fields", id, &live);
    const fs::path kept = makeRun(dir.path, "fields", otherId, &named);
    put(dir.path / "fields.pvti", recordComment(IndexRecord{otherId, ""}) + "<VTKFile/>\n");
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(old / markerName, hourAgo);
    fs::last_write_time(kept / markerName, hourAgo);
    EXPECT_EQ(removeRunsOlderThan(dir.path, 7200), 0);
    EXPECT_TRUE(fs::exists(old));
    EXPECT_EQ(removeRunsOlderThan(dir.path, 60), 1);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(kept / "piece_0.vti"));
}

// Two commits leave the index naming the second run and recording the
// first as replaced: a reader that opened the first index a moment ago reads
// the first set, so an age, however short, takes neither.
TEST(CleanUp, OlderThanKeepsTheSetTheIndexRecordsAsReplaced) {
    TempDir dir;
    const RunMarker first = elsewhereMarker("fields.pvti", id);
    const RunMarker second = elsewhereMarker("fields.pvti", otherId);
    const fs::path replaced = makeRun(dir.path, "fields", id, &first);
    const fs::path named = makeRun(dir.path, "fields", otherId, &second);
    put(dir.path / "fields.pvti", recordComment(IndexRecord{otherId, id}) + "<VTKFile/>\n");
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(replaced / markerName, hourAgo);
    fs::last_write_time(named / markerName, hourAgo);
    EXPECT_EQ(removeRunsOlderThan(dir.path, 60), 0);
    EXPECT_TRUE(fs::exists(replaced / "piece_0.vti"));
    EXPECT_TRUE(fs::exists(named / "piece_0.vti"));
}

namespace {

// An age given to removeRunsOlderThan, and whether a run of another host
// whose marker is an hour old goes at it.
struct Age {
    const char* row;
    long long seconds;
    bool removesTheHourOld;
};

void PrintTo(const Age& a, std::ostream* os) { *os << a.row; }

class OlderThan : public ::testing::TestWithParam<Age> {};

}  // namespace

// Any age up to the largest is taken as it is (none overflows into "every
// run is older"), and a run this host knows alive stays whatever the age.
TEST_P(OlderThan, TakesEveryAgeAsItIsAndNeverALiveRun) {
    TempDir dir;
    const RunMarker live = thisProcessMarker("fields.pvti", id);
    const RunMarker elsewhere = elsewhereMarker("fields.pvti", otherId);
    const fs::path liveSet = makeRun(dir.path, "fields", id, &live);
    const fs::path old = makeRun(dir.path, "fields", otherId, &elsewhere);
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(liveSet / markerName, hourAgo);
    fs::last_write_time(old / markerName, hourAgo);
    const Age& a = GetParam();
    EXPECT_EQ(removeRunsOlderThan(dir.path, a.seconds), a.removesTheHourOld ? 1 : 0);
    EXPECT_TRUE(fs::exists(liveSet / "piece_0.vti"));
    EXPECT_EQ(fs::exists(old), !a.removesTheHourOld);
}

INSTANTIATE_TEST_SUITE_P(
    Ages, OlderThan,
    ::testing::Values(Age{"Zero", 0, true}, Age{"One", 1, true},
                      Age{"JustUnderAnHour", 3599, true}, Age{"TwoHours", 7200, false},
                      Age{"PastTheNanosecondClock", 9223372037LL, false},
                      Age{"Largest", 9223372036854775807LL, false}),
    [](const ::testing::TestParamInfo<Age>& info) { return std::string(info.param.row); });

TEST(OlderThan, RefusesANegativeAgeRemovingNothing) {
    TempDir dir;
    const RunMarker elsewhere = elsewhereMarker("fields.pvti", otherId);
    const fs::path old = makeRun(dir.path, "fields", otherId, &elsewhere);
    EXPECT_EQ(removeRunsOlderThan(dir.path, -1), -1);
    EXPECT_TRUE(fs::exists(old / "piece_0.vti"));
}

TEST(CleanUp, LeavesEveryEmptyFolder) {
    TempDir dir;
    const fs::path emptied = dir.path / ("fields." + std::string(id));
    const fs::path users = dir.path / "fields.2024-06-01";
    fs::create_directory(emptied);
    fs::create_directory(users);
    removeDeadRuns(dir.path, "fields", std::string());
    EXPECT_TRUE(fs::exists(emptied));
    EXPECT_TRUE(fs::exists(users));
}

TEST(CleanUp, PutsBackAMarkerLeftBesideItsFolderAndThenJudgesTheRun) {
    TempDir dir;
    const RunMarker dead = deadMarker("fields.pvti", id);
    const fs::path set = makeRun(dir.path, "fields", id, nullptr);
    // The marker's name is joined straight to the folder's name, without a path separator, so the
    // file lands beside the folder.
    put(dir.path / ("fields." + std::string(id) + markerName), markerText(dead));
    const RunMarker live = thisProcessMarker("fields.pvti", otherId);
    const fs::path liveSet = makeRun(dir.path, "fields", otherId, nullptr);
    put(dir.path / ("fields." + std::string(otherId) + markerName), markerText(live));
    // One call meets both cases: the dead run loses its folder and the stray marker, while the
    // live run gets its marker back inside the folder and keeps its pieces.
    removeDeadRuns(dir.path, "fields", std::string());
    EXPECT_FALSE(fs::exists(set));
    EXPECT_FALSE(fs::exists(dir.path / ("fields." + std::string(id) + markerName)));
    EXPECT_TRUE(fs::exists(liveSet / markerName));
    EXPECT_TRUE(fs::exists(liveSet / "piece_0.vti"));
}

TEST(RunIsDead, AZombieHasEnded) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Not reaped yet: a zombie until waitpid.
    siginfo_t info{};
    // WEXITED waits until the child has ended, so the check cannot come too early; WNOWAIT leaves
    // it unreaped, so its pid still stands in the process table.
    waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT);
    RunMarker zombie = thisProcessMarker("f.pvti", id);
    zombie.pid = static_cast<unsigned long long>(child);
    // No start to compare: only its state tells.
    zombie.started.clear();
    EXPECT_TRUE(runIsDead(zombie));
    // Reaps the child only after the check, so that no zombie remains for the tests that follow.
    waitpid(child, nullptr, 0);
}
