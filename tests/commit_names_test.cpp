// The names that the parallel commit's clean-up removes beside an index: a
// run's folder and the index's temporary file of that same index, never a
// name of another index that begins alike, nor one the library does not make.
#include "parallel_commit.h"

#include <string>

#include <gtest/gtest.h>

using namespace domain::detail;

namespace {

struct Name {
    const char* row;
    const char* stem;
    const char* name;
    bool runFolder;
    bool indexTemporary;
};

void PrintTo(const Name& n, std::ostream* os) { *os << n.name << " for " << n.stem; }

class CleanUpNames : public ::testing::TestWithParam<Name> {};

}  // namespace

TEST_P(CleanUpNames, AreThoseOfTheSameIndexAlone) {
    const Name& n = GetParam();
    EXPECT_EQ(isRunFolderName(n.name, n.stem), n.runFolder);
    EXPECT_EQ(isIndexTemporaryName(n.name, n.stem), n.indexTemporary);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CleanUpNames,
    ::testing::Values(
        Name{"RunFolder", "fields", "fields.4711-0-1798128000123456", true, false},
        Name{"RunFolderOfAStep", "run_000003", "run_000003.12-3-45", true, false},
        Name{"RunFolderOfTheNextStemAlike", "run_000003", "run_0000031.12-3-45", false, false},
        Name{"RunFolderOfAShorterStem", "run_0000031", "run_000003.12-3-45", false, false},
        Name{"TwoGroups", "fields", "fields.4711-0", false, false},
        Name{"FourGroups", "fields", "fields.1-2-3-4", false, false},
        Name{"EmptyGroup", "fields", "fields.1--3", false, false},
        Name{"Letters", "fields", "fields.1-2-3a", false, false},
        Name{"StemAlone", "fields", "fields", false, false},
        Name{"Index", "fields", "fields.pvti", false, false},
        Name{"OldPiece", "fields", "fields_1.vti", false, false},
        Name{"IndexTemporary", "fields", "fields.pvti.4711-0.tmp", false, true},
        Name{"IndexTemporaryOfTheNextStemAlike", "run_000003", "run_0000031.pvti.1-0.tmp", false,
             false},
        Name{"IndexTemporaryOfOldVersions", "fields", "fields.pvti.tmp", false, false},
        Name{"IndexTemporaryThreeGroups", "fields", "fields.pvti.1-2-3.tmp", false, false},
        Name{"PieceTemporary", "fields", "fields_0.vti.4711-0.tmp", false, false},
        Name{"SerialTemporary", "fields", "fields.vti.4711-0.tmp", false, false}),
    [](const ::testing::TestParamInfo<Name>& info) { return std::string(info.param.row); });
