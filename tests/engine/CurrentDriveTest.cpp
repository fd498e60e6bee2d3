// The fixed name is taken inside the erased file's own folder, by a rename, never in the
// process's current folder: with the current folder on a small second drive (a tmpfs of
// 8 MiB that tools/with-small-disk.sh maps as S:), erasing a larger file on another drive
// writes nothing there, not even the start of a copy.
#include <windows.h>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "EraseCodes.h"
#include "FileOverwriter.h"
#include "FolderWalker.h"
#include "TestEnvironment.h"

namespace {

class CurrentDriveTest : public OnSmallDisk<EngineTest> {
protected:
    void SetUp() override
    {
        OnSmallDisk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SetCurrentDirectoryW((disk + L"\\").c_str())) << GetLastError();
    }
};

TEST_F(CurrentDriveTest, ErasingWritesNothingToTheCurrentFoldersDrive)
{
    PassCountSetting = 1;
    MakeFolder(L"sel");
    ASSERT_TRUE(WriteBytes(Path(L"big.bin"), Pattern(12 << 20)));
    ASSERT_TRUE(WriteBytes(Path(L"sel\\inner.bin"), Pattern(10 << 20)));
    bool drivePristine = true;
    hooks.onPass = [&](const wchar_t*, unsigned) { drivePristine = drivePristine && FolderEntries(disk).empty(); };

    EXPECT_EQ(EraseFile(Path(L"big.bin").c_str()), kErased);
    EXPECT_EQ(ErasePath(Path(L"sel").c_str()), kErased);
    EXPECT_FALSE(Exists(Path(L"big.bin")));
    EXPECT_FALSE(Exists(Path(L"sel")));
    EXPECT_TRUE(drivePristine);
    EXPECT_EQ(FolderEntries(disk), std::vector<std::wstring>{});
}

}  // namespace
