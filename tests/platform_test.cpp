#include "files/platform.h"

#include <fstream>
#include <system_error>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {

using domain::detail::syncFile;
using domain::detail::syncFolder;

TEST(SyncFile, AWrittenFileAndItsFolderAreSynced) {
    TempDir dir;
    const auto file = dir.path / "f.vti";
    std::ofstream(file) << "data";
    EXPECT_FALSE(syncFile(file));
    EXPECT_FALSE(syncFolder(dir.path));
}

TEST(SyncFile, AMissingFileGivesTheSystemsReason) {
    TempDir dir;
    EXPECT_EQ(syncFile(dir.path / "missing.vti"), std::errc::no_such_file_or_directory);
}

}  // namespace

#ifndef _WIN32
#include <sys/stat.h>

namespace {

using domain::detail::createNew;

// A new file is made only where nothing stands, a dangling link included, and
// takes the permission bits of the regular file it is modelled on.
TEST(CreateNew, TakesNoNameThatStandsAndKeepsItsModelsMode) {
    TempDir dir;
    const auto model = dir.path / "old.vti";
    std::ofstream(model) << "old";
    ASSERT_EQ(chmod(model.c_str(), 0604), 0);
    const auto made = dir.path / "new.vti";
    ASSERT_FALSE(createNew(made.c_str(), model.c_str()));
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(createNew(made.c_str()), std::errc::file_exists);
    std::filesystem::create_symlink("nowhere", dir.path / "link");
    EXPECT_EQ(createNew((dir.path / "link").c_str()), std::errc::file_exists);
}

}  // namespace
#endif
