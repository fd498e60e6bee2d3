// The fixed name is taken inside the erased file's own folder, by a rename, never in the
// process's current folder: with the current folder on a small second drive (a tmpfs of
// 8 MiB that tests/support/with-small-disk.sh maps as S:), erasing a larger file on another drive
// writes nothing there, not even the start of a copy. And the drive's current folder never
// stands in for the drive: every spelling of the drive's letter asks about the whole drive.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>

#include "EngineTestSupport.h"
#include "EraseResultNames.h"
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

    EXPECT_EQ(EraseFile(Path(L"big.bin").c_str(), view), FileResult::Erased);
    EXPECT_EQ(ErasePath(Path(L"sel").c_str(), Control()), PathResult::OfFolder(FolderResult::Erased));
    EXPECT_FALSE(Exists(Path(L"big.bin")));
    EXPECT_FALSE(Exists(Path(L"sel")));
    EXPECT_TRUE(drivePristine);
    EXPECT_EQ(FolderEntries(disk), std::vector<std::wstring>{});
}

}  // namespace

namespace {

// A drive letter names the drive from its root, whatever the drive's current folder is: the
// drive's question comes before anything of it is touched, and no spelling reaches the
// current folder's content.
TEST_F(CurrentDriveTest, EverySpellingOfTheDriveAsksFirstWhateverItsCurrentFolder)
{
    const std::wstring keep = disk + L"\\keep";
    ASSERT_TRUE(CreateDirectoryW(keep.c_str(), nullptr));
    ASSERT_TRUE(WriteText(keep + L"\\precious.txt", "precious"));
    ASSERT_TRUE(SetCurrentDirectoryW(keep.c_str())) << GetLastError();
    const std::wstring question = L"ask:You have chosen to erase entire drive " + disk +
                                  L"\\\nAre you sure you want to continue?|Nimbrel Obliva";
    const std::wstring lower(1, static_cast<wchar_t>(towlower(disk[0])));

    struct Case {
        std::wstring path;
        PathResult result;
        bool asked;
    };
    const Case cases[] = {
        {disk, PathResult::OfDrive(FolderResult::DriveDeclined), true},
        {lower + L":", PathResult::OfDrive(FolderResult::DriveDeclined), true},
        {disk + L".", PathResult::OfDrive(FolderResult::DriveDeclined), true},
        {disk + L"..", PathResult::OfDrive(FolderResult::DriveDeclined), true},
        {disk + L"/", PathResult::OfDrive(FolderResult::DriveDeclined), true},
        {disk + L"\\keep\\..", PathResult::OfDrive(FolderResult::DriveDeclined), true},
        {lower + L":\\keep\\..", PathResult::OfDrive(FolderResult::DriveDeclined), true},
        {disk + L"keep\\..", PathResult::OfDrive(FolderResult::DriveDeclined), true},
        // A name after the letter is read from the root as well, never from the current folder.
        {disk + L"precious.txt", PathResult::Missing(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        StartRun();
        view.calls.clear();
        view.answers = {IDNO};
        EXPECT_EQ(ErasePath(c.path.c_str(), Control()), c.result);
        if (c.asked)
            EXPECT_EQ(view.calls, (std::vector<std::wstring>{L"hide", question, L"show"}));
        else
            EXPECT_EQ(view.Only(L"ask:"), std::vector<std::wstring>{});
        EXPECT_EQ(ReadText(keep + L"\\precious.txt"), "precious");
    }
    ASSERT_TRUE(SetCurrentDirectoryW((disk + L"\\").c_str()));
    EXPECT_TRUE(DeleteFileW((keep + L"\\precious.txt").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(keep.c_str()));
}

}  // namespace
