/*
 * Syncs a written file and its folder, expecting empty error codes, then a missing file, expecting
 * the system's error.
 */
#include "files/sync_file.h"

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
    // The unnamed stream closes at the semicolon, so the data has left its buffer before the sync.
    std::ofstream(file) << "data";
    EXPECT_FALSE(syncFile(file));
    EXPECT_FALSE(syncFolder(dir.path));
}

TEST(SyncFile, AMissingFileGivesTheSystemsReason) {
    TempDir dir;
    EXPECT_EQ(syncFile(dir.path / "missing.vti"), std::errc::no_such_file_or_directory);
}

}  // namespace
