// The names that the parallel commit's clean-up removes beside an index: a
// run's folder and the index's temporary file of that same index, never a
// name of another index that begins alike, nor one the library does not make.
#include "parallel/parallel_commit.h"

#include <string>

#include <gtest/gtest.h>

using namespace domain::detail;

namespace {

struct Name {
    // The test's name, made of letters alone because the names under test hold dots, which
    // GoogleTest doesn't allow there.
    const char* row;
    // The index's file name without .pvti.
    const char* stem;
    const char* name;
    // What each of the two functions must answer for the name; no row expects true from both.
    bool runFolder;
    bool indexTemporary;
};

void PrintTo(const Name& n, std::ostream* os) { *os << n.name << " for " << n.stem; }

class CleanUpNames : public ::testing::TestWithParam<Name> {};

}  // namespace

TEST_P(CleanUpNames, AreThoseOfTheSameIndexAlone) {
    // Every name is put to both functions, so a run's folder must also be refused as an index's
    // temporary file, and the other way round.
    const Name& n = GetParam();
    EXPECT_EQ(isRunFolderName(n.name, n.stem), n.runFolder);
    EXPECT_EQ(isIndexTemporaryName(n.name, n.stem), n.indexTemporary);
}

// The id that RUN writes out again: 32 lower-case hexadecimal digits. The two must stay the same,
// or GiveTheRunId fails.
constexpr const char* id = "0123456789abcdef0123456789abcdef";

// Joins string literals, which is why it repeats the digits: a constant such as id can't take
// part. RUN("fields.pvti") ".tmp" gives fields.pvti.0123456789abcdef0123456789abcdef.tmp.
#define RUN(stem) stem "." "0123456789abcdef0123456789abcdef"

// The refused rows stand close to the accepted ones: ids of 31 and 33 digits, capitals, and stems
// where one begins with the other, run_000003 and run_0000031, tried both ways round.
INSTANTIATE_TEST_SUITE_P(
    Names, CleanUpNames,
    ::testing::Values(
        Name{"RunFolder", "fields", RUN("fields"), true, false},
        Name{"RunFolderOfAStep", "run_000003", RUN("run_000003"), true, false},
        Name{"RunFolderOfTheNextStemAlike", "run_000003", RUN("run_0000031"), false, false},
        Name{"RunFolderOfAShorterStem", "run_0000031", RUN("run_000003"), false, false},
        Name{"RunFolderOfAStemWithADot", "fields", RUN("fields.x"), false, false},
        Name{"LetterInPlaceOfTheDot", "fields", "fields_0123456789abcdef0123456789abcdef", false,
             false},
        Name{"UserDatedFolder", "fields", "fields.2024-06-01", false, false},
        Name{"EarlierVersionsRunFolder", "fields", "fields.4711-0-1798128000123456", false, false},
        Name{"ShortId", "fields", "fields.0123456789abcdef0123456789abcde", false, false},
        Name{"LongId", "fields", "fields.0123456789abcdef0123456789abcdef0", false, false},
        Name{"UpperCaseId", "fields", "fields.0123456789ABCDEF0123456789abcdef", false, false},
        Name{"StemAlone", "fields", "fields", false, false},
        Name{"Index", "fields", "fields.pvti", false, false},
        Name{"OldPiece", "fields", "fields_1.vti", false, false},
        Name{"IndexTemporary", "fields", RUN("fields.pvti") ".tmp", false, true},
        Name{"IndexTemporaryOfTheNextStemAlike", "run_000003", RUN("run_0000031.pvti") ".tmp",
             false, false},
        Name{"IndexTemporaryOfOldVersions", "fields", "fields.pvti.tmp", false, false},
        Name{"IndexTemporaryOfEarlierVersions", "fields", "fields.pvti.4711-0.tmp", false, false},
        Name{"PieceTemporary", "fields", "fields_0.vti.4711-0.tmp", false, false},
        Name{"SerialTemporary", "fields", RUN("fields.vti") ".tmp", false, false}),
    [](const ::testing::TestParamInfo<Name>& info) { return std::string(info.param.row); });

TEST(CleanUpNames, GiveTheRunId) {
    std::string got;
    // The optional third argument receives the id found in the name; the ASSERT keeps it from
    // being compared after a refusal.
    ASSERT_TRUE(isRunFolderName(RUN("fields"), "fields", &got));
    EXPECT_EQ(got, id);
    ASSERT_TRUE(isIndexTemporaryName(RUN("fields.pvti") ".tmp", "fields", &got));
    EXPECT_EQ(got, id);
}
