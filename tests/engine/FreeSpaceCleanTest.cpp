// A drive's free-space clean, on a disk small enough to fill: tools/with-small-disk.sh mounts
// a tmpfs of 40 MiB as drive S: for the run (root only; elsewhere these tests skip), room for
// two whole blocks and a rest. A drive is
// never answered Yes here unless it is that disk: the clean fills whatever it is given.
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "EraseCodes.h"
#include "FolderWalker.h"
#include "TestEnvironment.h"

namespace {

uint64_t FreeBytes(const std::wstring& root)
{
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free))
        return 0;
    return free.QuadPart;
}

class FreeSpaceClean : public OnSmallDisk<EngineTest> {
protected:
    void SetUp() override
    {
        OnSmallDisk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        root = disk + L"\\";
        ASSERT_TRUE(FolderEntries(disk).empty()) << "the small disk is not empty";
        ASSERT_TRUE(WriteBytes(root + L"on-the-drive.bin", Pattern(300000)));
        ASSERT_TRUE(CreateDirectoryW((root + L"folder").c_str(), nullptr));
        ASSERT_TRUE(WriteText(root + L"folder\\inner.txt", "inner"));
        freeWithFiles = FreeBytes(root);
        // The hook's context is the shared hook record; this test's own record is found here.
        g_engineTestHooks.freeSpaceFilled = [](void*, uint64_t filled) {
            FreeSpaceClean* self = current;
            self->filled.push_back(filled);
            self->freeAtFill.push_back(FreeBytes(self->root));
            if (self->abortAtFirstFill)
                g_eraseState.abort = 1;
        };
        current = this;
    }
    void TearDown() override
    {
        if (!root.empty()) {
            for (const std::wstring& name : FolderEntries(disk))
                RemoveTree(root + name);
        }
        current = nullptr;
        EngineTest::TearDown();
    }

    static FreeSpaceClean* current;
    std::wstring root;  // the small disk's, in place of the scratch folder
    uint64_t freeWithFiles = 0;
    std::vector<uint64_t> filled, freeAtFill;
    bool abortAtFirstFill = false;
};

FreeSpaceClean* FreeSpaceClean::current = nullptr;

TEST_F(FreeSpaceClean, FillsTheDriveUntilFullThenLeavesNothingBehind)
{
    view.answers = {IDYES};
    EXPECT_EQ(ErasePath(root.c_str()), kCannotRemove);  // a drive is never removed
    ASSERT_GE(filled.size(), 3u) << "no free-space clean after the drive was erased";
    EXPECT_LT(freeAtFill.back(), 64u * 1024) << "the fill stopped before the disk was full";
    EXPECT_GE(filled.back() + 64u * 1024, freeWithFiles) << "less was filled than the drive had free";
    for (size_t i = 1; i < filled.size(); ++i)
        EXPECT_GT(filled[i], filled[i - 1]);
    EXPECT_TRUE(FolderEntries(disk).empty()) << "left on the drive: " << ::testing::PrintToString(FolderEntries(disk));
    EXPECT_GT(FreeBytes(root), freeWithFiles);  // the files and the fill file are gone
    // The detail line names the drive while it is cleaned, after its last file.
    const auto details = view.Only(L"detail:");
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.back(), L"detail:" + root);
    // The view last counted the fill, over the free space found when it began: full.
    ASSERT_FALSE(view.progress.empty());
    const auto last = view.progress.back();
    EXPECT_EQ(last.done, last.total);
    EXPECT_GE(last.total + 64u * 1024, filled.back()) << "counted over other than the free space";
    EXPECT_LE(last.total, filled.back() + 64u * 1024) << "counted over other than the free space";
}

TEST_F(FreeSpaceClean, CancelStopsTheFillAtTheNextBlockAndTheFillFileGoes)
{
    abortAtFirstFill = true;
    view.answers = {IDYES};
    ErasePath(root.c_str());
    EXPECT_EQ(filled.size(), 1u) << "the fill went on after Cancel";
    ASSERT_FALSE(view.progress.empty());
    const auto last = view.progress.back();
    EXPECT_EQ(last.done, std::min(filled.back(), last.total)) << "the view moved on from where the fill stopped";
    std::printf("fill stopped at %llu of %llu\n", static_cast<unsigned long long>(last.done),
                static_cast<unsigned long long>(last.total));
    EXPECT_TRUE(FolderEntries(disk).empty()) << "left on the drive: " << ::testing::PrintToString(FolderEntries(disk));
}

TEST_F(FreeSpaceClean, ADeclinedDriveIsNeitherErasedNorFilled)
{
    view.answers = {IDNO};
    EXPECT_EQ(ErasePath(root.c_str()), kDriveDeclined);
    EXPECT_TRUE(filled.empty());
    EXPECT_EQ(ReadBytes(root + L"on-the-drive.bin"), Pattern(300000));
}

}  // namespace
