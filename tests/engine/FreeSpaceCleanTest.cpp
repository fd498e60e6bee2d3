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
#include "FreeSpaceClean.h"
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
            self->mostEntries = std::max(self->mostEntries, FolderEntries(self->disk).size());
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
    size_t mostEntries = 0;  // the most names on the drive at any write of the fill
};

FreeSpaceClean* FreeSpaceClean::current = nullptr;

TEST_F(FreeSpaceClean, FillsTheDriveUntilFullThenLeavesNothingBehind)
{
    view.answers = {IDYES};
    DriveCleanReport clean;
    EXPECT_EQ(ErasePath(root.c_str(), &clean), kCannotRemove);  // a drive is never removed
    EXPECT_EQ(clean.outcome, CleanOutcome::Finished);
    EXPECT_EQ(std::wstring(clean.drive), root);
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
    DriveCleanReport clean;
    ErasePath(root.c_str(), &clean);
    EXPECT_EQ(clean.outcome, CleanOutcome::Aborted);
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
    DriveCleanReport clean;
    EXPECT_EQ(ErasePath(root.c_str(), &clean), kDriveDeclined);
    EXPECT_EQ(clean.outcome, CleanOutcome::NotRun);
    EXPECT_TRUE(filled.empty());
    EXPECT_EQ(ReadBytes(root + L"on-the-drive.bin"), Pattern(300000));
}

// A file system that caps how much one file may hold (FAT32: 4 GiB - 1 byte) refuses the
// write that would pass the cap, in its own words, while the volume still has room.
struct FileCap {
    const char* what;
    DWORD error;   // the refusal
    bool partial;  // whether the refused write still puts what fits below the cap
    uint64_t cap;  // not a multiple of a sector, as FAT32's: the last bytes below it stay unwritten
    size_t files;  // fill files the drive then needs at least
};

constexpr uint64_t kCap = 18u * 1024 * 1024 - 1;
constexpr uint64_t kSmallCap = 3u * 1024 * 1024 - 1;

void PrintTo(const FileCap& cap, std::ostream* out)
{
    *out << cap.what;
}

struct CapRecord {
    uint64_t cap = 0;
    FileCap how{};
    std::vector<std::pair<HANDLE, bool>> events;  // each write (false) and flush (true), by file
};
CapRecord g_capRecord;

BOOL WINAPI CappedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    g_capRecord.events.emplace_back(file, false);
    LARGE_INTEGER zero{}, at{};
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT))
        return FALSE;
    const uint64_t position = static_cast<uint64_t>(at.QuadPart);
    if (position + length <= g_capRecord.cap)
        return WriteFile(file, data, length, written, overlapped);
    *written = 0;
    if (g_capRecord.how.partial && position < g_capRecord.cap)
        WriteFile(file, data, static_cast<DWORD>(g_capRecord.cap - position), written, overlapped);
    SetLastError(g_capRecord.how.error);
    return FALSE;
}

BOOL WINAPI RecordedFlush(HANDLE file)
{
    g_capRecord.events.emplace_back(file, true);
    return FlushFileBuffers(file);
}

class CappedFill : public FreeSpaceClean, public ::testing::WithParamInterface<FileCap> {
protected:
    void SetUp() override
    {
        FreeSpaceClean::SetUp();
        saved = g_fillSystem;
        g_capRecord = CapRecord{};
        g_capRecord.how = GetParam();
        g_capRecord.cap = g_capRecord.how.cap;
        g_fillSystem.writeFile = CappedWrite;
        g_fillSystem.flushFileBuffers = RecordedFlush;
    }
    void TearDown() override
    {
        g_fillSystem = saved;
        FreeSpaceClean::TearDown();
    }
    FillSystem saved{};
};

TEST_P(CappedFill, AFileThatCannotGrowIsFollowedByAnotherUntilTheDriveIsFull)
{
    view.answers = {IDYES};
    DriveCleanReport clean;
    EXPECT_EQ(ErasePath(root.c_str(), &clean), kCannotRemove);
    EXPECT_EQ(clean.outcome, CleanOutcome::Finished);
    ASSERT_FALSE(freeAtFill.empty()) << "no free-space clean after the drive was erased";
    // 40 MiB less the tmpfs's own: one capped file cannot take it.
    EXPECT_LT(freeAtFill.back(), 64u * 1024) << "free space left unfilled";
    EXPECT_GE(mostEntries, GetParam().files) << "the fill did not move on to further files";
    EXPECT_GE(filled.back() + 64u * 1024, freeWithFiles) << "less was filled than the drive had free";
    ASSERT_FALSE(view.progress.empty());
    const auto last = view.progress.back();
    EXPECT_EQ(last.done, last.total) << "the bar does not show the fill as done";
    EXPECT_TRUE(FolderEntries(disk).empty()) << "left on the drive: " << ::testing::PrintToString(FolderEntries(disk));
    EXPECT_GT(FreeBytes(root), freeWithFiles);
    // Every fill file's last write was forced to the device before the files went.
    std::vector<HANDLE> files;
    for (const auto& event : g_capRecord.events)
        if (std::find(files.begin(), files.end(), event.first) == files.end())
            files.push_back(event.first);
    for (HANDLE file : files) {
        auto lastOfFile = std::find_if(g_capRecord.events.rbegin(), g_capRecord.events.rend(),
                                       [file](const std::pair<HANDLE, bool>& e) { return e.first == file; });
        EXPECT_TRUE(lastOfFile->second) << "a fill file's last writes were never flushed";
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, CappedFill,
                         ::testing::Values(FileCap{"DiskFullAtTheCap", ERROR_DISK_FULL, false, kCap, 3},
                                           FileCap{"FileTooLarge", ERROR_FILE_TOO_LARGE, false, kCap, 3},
                                           FileCap{"FileTooLargeAfterWhatFits", ERROR_FILE_TOO_LARGE, true, kCap, 3},
                                           // More files than the fill has names of one character.
                                           FileCap{"ManySmallFiles", ERROR_DISK_FULL, false, kSmallCap, 12}),
                         [](const ::testing::TestParamInfo<FileCap>& info) { return std::string(info.param.what); });

}  // namespace
