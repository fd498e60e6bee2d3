// A drive's free-space clean, on a disk small enough to fill: tests/support/with-small-disk.sh mounts
// a tmpfs of 40 MiB as drive S: for the run (root only; elsewhere these tests skip), room for
// two whole blocks and a rest. A drive is
// never answered Yes here unless it is that disk: the clean fills whatever it is given.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ChunkFiller.h"
#include "EngineTestSupport.h"
#include "EraseResultNames.h"
#include "FolderWalker.h"
#include "FreeSpaceClean.h"
#include "HeldFolder.h"
#include "TestEnvironment.h"
#include "VolumeAnswers.h"

namespace {

uint64_t FreeBytes(const std::wstring& root)
{
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free))
        return 0;
    return free.QuadPart;
}

// Whether name is one character repeated, as the clean's own names are.
bool OneCharacterRepeated(const std::wstring& name)
{
    return !name.empty() && name == std::wstring(name.size(), name[0]);
}

// The names on the drive; inside a folder of the clean's (a name of 24 characters, one
// repeated) also the names it holds, as "folder\name".
std::vector<std::wstring> DriveEntries(const std::wstring& disk)
{
    std::vector<std::wstring> names;
    for (const std::wstring& name : FolderEntries(disk)) {
        names.push_back(name);
        if (name.size() == 24 && OneCharacterRepeated(name))
            for (const std::wstring& inner : FolderEntries(disk + L"\\" + name))
                names.push_back(name + L"\\" + inner);
    }
    return names;
}

// The part of a DriveEntries name after its folder.
std::wstring Leaf(const std::wstring& name)
{
    const size_t slash = name.rfind(L'\\');
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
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
            self->mostEntries = std::max(self->mostEntries, DriveEntries(self->disk).size());
            if (self->abortAtFirstFill)
                self->Control().Abort();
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
    // A drive is never removed.
    EXPECT_EQ(ErasePath(root.c_str(), Control(), &clean), PathResult::OfDrive(FolderResult::CannotRemove));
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
    ErasePath(root.c_str(), Control(), &clean);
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
    EXPECT_EQ(ErasePath(root.c_str(), Control(), &clean), PathResult::OfDrive(FolderResult::DriveDeclined));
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

// Each write that put something in the file is an event of its own: it must be flushed.
BOOL WINAPI CappedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    LARGE_INTEGER zero{}, at{};
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT))
        return FALSE;
    const uint64_t position = static_cast<uint64_t>(at.QuadPart);
    if (position + length <= g_capRecord.cap) {
        const BOOL ok = WriteFile(file, data, length, written, overlapped);
        if (*written)
            g_capRecord.events.emplace_back(file, false);
        return ok;
    }
    *written = 0;
    if (g_capRecord.how.partial && position < g_capRecord.cap)
        WriteFile(file, data, static_cast<DWORD>(g_capRecord.cap - position), written, overlapped);
    if (*written)
        g_capRecord.events.emplace_back(file, false);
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
    EXPECT_EQ(ErasePath(root.c_str(), Control(), &clean), PathResult::OfDrive(FolderResult::CannotRemove));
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

// The record phase: once the clusters are full, small files in the root until the file
// system takes no more. A tmpfs keeps no file's data in a record, but it shows what the phase
// does: each file made after the clusters were full, while the fill files still held them;
// each file's data flushed before the next file is made; at most as many files as the volume
// says its MFT has records; all of them gone at the end.
struct RecordCase {
    const char* what;
    uint64_t mftRecords;      // what the volume says of its MFT (0: nothing, as under Wine)
    bool neverRefuses;        // the record files' writes all taken, without writing
    size_t fewest, most;      // record files made
};

void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << c.what;
}

// What the record phase did, as the seams saw it.
struct RecordWatch {
    bool neverRefuses = false;
    HANDLE recordFile = nullptr;   // the record file made last
    bool unflushedData = false;    // it took data that was not flushed yet
    size_t unflushedFiles = 0;     // record files closed (or followed by another) with data unflushed
    size_t madeAfterAFullVolume = 0, madeWithFillHeld = 0, files = 0;
    size_t abortAt = 0;            // Cancel once this many files were made
    size_t replaceAt = 0;          // another program's file in place of the first, once this many were made
    uint64_t freeBytesAtStart = 0;
    FillSystem saved{};
};
RecordWatch g_watch;

NTSTATUS WatchedCreateKept(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out)
{
    if (g_watch.unflushedData)
        ++g_watch.unflushedFiles;
    g_watch.unflushedData = false;
    const NTSTATUS status = g_watch.saved.createKept(folder, name, nameLength, out);
    g_watch.recordFile = out.get();
    return status;
}

BOOL WINAPI WatchedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (file != g_watch.recordFile || !file)
        return g_watch.saved.writeFile(file, data, length, written, overlapped);
    BOOL ok = TRUE;
    if (g_watch.neverRefuses)
        *written = length;
    else
        ok = g_watch.saved.writeFile(file, data, length, written, overlapped);
    if (*written)
        g_watch.unflushedData = true;
    return ok;
}

BOOL WINAPI WatchedFlush(HANDLE file)
{
    if (file == g_watch.recordFile)
        g_watch.unflushedData = false;
    return g_watch.saved.flushFileBuffers(file);
}

class RecordPhase : public FreeSpaceClean {
protected:
    void SetUp() override
    {
        FreeSpaceClean::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_watch = RecordWatch{};
        g_watch.saved = g_fillSystem;
        g_fillSystem.createKept = WatchedCreateKept;
        g_fillSystem.writeFile = WatchedWrite;
        g_fillSystem.flushFileBuffers = WatchedFlush;
        g_engineTestHooks.recordFileWritten = [](void*, size_t files) {
            RecordPhase* self = static_cast<RecordPhase*>(current);
            g_watch.files = files;
            const auto entries = DriveEntries(self->disk);
            // A fill file is a name of 24 characters inside the clean's folder.
            if (std::any_of(entries.begin(), entries.end(),
                            [](const std::wstring& n) { return n != Leaf(n) && Leaf(n).size() == 24; }))
                ++g_watch.madeWithFillHeld;
            if (FreeBytes(self->root) < 512u * 1024)
                ++g_watch.madeAfterAFullVolume;
            if (files == g_watch.abortAt)
                self->Control().Abort();
            if (files == g_watch.replaceAt) {
                // Another program deletes the first record file and puts a file of its own under
                // its name: the clean must leave that file alone.
                for (const std::wstring& name : entries)
                    if (Leaf(name).size() == 8 && replaced.empty()) {
                        replaced = self->root + name;
                        ASSERT_TRUE(DeleteFileW(replaced.c_str()));
                        ASSERT_TRUE(WriteText(replaced, "not the clean's"));
                    }
            }
        };
    }
    void TearDown() override
    {
        if (!IsSkipped())
            g_fillSystem = g_watch.saved;
        replaced.clear();
        FreeSpaceClean::TearDown();
    }
    CleanOutcome Clean()
    {
        DriveCleanReport report;
        CleanDrive((L"\\??\\" + root).c_str(), root.c_str(), Control(), report);
        EXPECT_EQ(std::wstring(report.drive), root);
        return report.outcome;
    }
    // What is on the drive beside the two items put there before the clean.
    std::vector<std::wstring> Leftovers() const
    {
        std::vector<std::wstring> left;
        for (const std::wstring& name : DriveEntries(disk))
            if (name != L"on-the-drive.bin" && name != L"folder")
                left.push_back(name);
        return left;
    }
    static std::wstring replaced;
};

std::wstring RecordPhase::replaced;

class RecordCases : public RecordPhase, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordCases, SmallFilesTakeWhatIsLeftAfterTheClustersAndAllGo)
{
    const RecordCase& c = GetParam();
    VolumeAnswers answers;
    answers.mftRecords = c.mftRecords;
    AnswerVolume(answers);
    g_watch.neverRefuses = c.neverRefuses;
    EXPECT_EQ(Clean(), CleanOutcome::Finished);
    EXPECT_GE(g_watch.files, c.fewest) << "record files made";
    EXPECT_LE(g_watch.files, c.most) << "record files made";
    EXPECT_EQ(g_watch.madeWithFillHeld, g_watch.files) << "a record file was made while the fill files were gone";
    EXPECT_EQ(g_watch.madeAfterAFullVolume, g_watch.files) << "a record file was made before the clusters were full";
    EXPECT_EQ(g_watch.unflushedFiles + (g_watch.unflushedData ? 1 : 0), 0u) << "a record file's data was not flushed";
    EXPECT_TRUE(Leftovers().empty()) << "left on the drive: " << ::testing::PrintToString(Leftovers());
    // The bar: the free space and, where the MFT's size is known, 512 bytes a record; full.
    ASSERT_FALSE(view.progress.empty());
    const auto last = view.progress.back();
    EXPECT_EQ(last.done, last.total);
    EXPECT_GE(last.total, c.mftRecords * 512);
    EXPECT_LE(last.total, freeWithFiles + c.mftRecords * 512 + 64u * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, RecordCases,
    ::testing::Values(
        // Under Wine: no MFT's size, no space given back; the first record file finds no room.
        RecordCase{"NoMftAnswer", 0, false, 1, 1},
        // An MFT of 300 records: 256 KiB of the fill given back for the root's index, which the
        // tmpfs hands to record files at a page each (the last one refused).
        RecordCase{"MftOf300Records", 300, false, 8, 65},
        // A file system that never refuses: no more files than the MFT has records.
        RecordCase{"NeverRefusesBoundByTheMft", 40, true, 40, 40}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.what); });

TEST_F(RecordPhase, CancelStopsBetweenRecordFilesAndTheyAllGo)
{
    VolumeAnswers answers;
    answers.mftRecords = 40;
    AnswerVolume(answers);
    g_watch.neverRefuses = true;
    g_watch.abortAt = 3;
    EXPECT_EQ(Clean(), CleanOutcome::Aborted);
    EXPECT_EQ(g_watch.files, 3u) << "record files were made after Cancel";
    EXPECT_TRUE(Leftovers().empty()) << "left on the drive: " << ::testing::PrintToString(Leftovers());
    ASSERT_FALSE(view.progress.empty());
    EXPECT_LT(view.progress.back().done, view.progress.back().total);
}

TEST_F(RecordPhase, AFilePutInARecordFilesPlaceIsLeftAloneAndSaid)
{
    VolumeAnswers answers;
    answers.mftRecords = 40;
    AnswerVolume(answers);
    g_watch.neverRefuses = true;
    g_watch.replaceAt = 5;
    EXPECT_EQ(Clean(), CleanOutcome::FilesLeft);
    ASSERT_FALSE(replaced.empty());
    const std::string theirs = "not the clean's";
    EXPECT_EQ(ReadBytes(replaced), std::vector<unsigned char>(theirs.begin(), theirs.end()));
    // The file stays, and with it the clean's folder it lies in, under the folder's own name.
    const std::wstring inFolder = replaced.substr(root.size());
    const std::wstring folder = inFolder.substr(0, inFolder.find(L'\\'));
    EXPECT_EQ(Leftovers(), (std::vector<std::wstring>{folder, inFolder}));
}

// Drives whose free space is not the clean's to fill, told by what the volume says of itself
// before anything is written; a plain disk as the control.
struct RefusalCase {
    const char* what;
    DEVICE_TYPE type;
    ULONG characteristics;
    ULONG attributes;  // of the volume; 0 leaves the system's answer
    CleanOutcome outcome;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.what;
}

size_t g_creations = 0, g_writes = 0;

bool CountedCreate(HANDLE folder, const wchar_t* name, size_t length, UniqueHandle& out)
{
    ++g_creations;
    return CreateInside(folder, name, length, out);
}

FillSystem g_systemsOwn = g_fillSystem;

NTSTATUS CountedCreateKept(HANDLE folder, const wchar_t* name, size_t length, UniqueHandle& out)
{
    ++g_creations;
    return g_systemsOwn.createKept(folder, name, length, out);
}

BOOL WINAPI CountedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    ++g_writes;
    return WriteFile(file, data, length, written, overlapped);
}

class Refusals : public FreeSpaceClean, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void SetUp() override
    {
        FreeSpaceClean::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        saved = g_fillSystem;
        g_creations = g_writes = 0;
        g_fillSystem.createInside = CountedCreate;
        g_fillSystem.createKept = CountedCreateKept;
        g_fillSystem.writeFile = CountedWrite;
    }
    void TearDown() override
    {
        if (!IsSkipped())
            g_fillSystem = saved;
        FreeSpaceClean::TearDown();
    }
    FillSystem saved{};
};

constexpr ULONG kRemote = 0x10, kReadOnlyDevice = 0x2, kRemovable = 0x1;

TEST_P(Refusals, NothingIsWrittenWhereTheCleanMayNotFill)
{
    const RefusalCase& c = GetParam();
    VolumeAnswers answers;
    answers.answerDevice = true;
    answers.device.DeviceType = c.type;
    answers.device.Characteristics = c.characteristics;
    answers.answerAttributes = c.attributes != 0;
    answers.attributes = c.attributes;
    AnswerVolume(answers);
    UniqueHandle drive;
    ASSERT_TRUE(OpenFolderByPath((L"\\??\\" + root).c_str(), drive));
    EXPECT_EQ(CleanFreeSpace(drive.get(), root.c_str(), Control()), c.outcome);
    if (c.outcome == CleanOutcome::Finished)
        return;
    EXPECT_EQ(g_creations, 0u);
    EXPECT_EQ(g_writes, 0u);
    EXPECT_TRUE(view.progress.empty()) << "a bar for a clean that never began";
    EXPECT_EQ(ReadBytes(root + L"on-the-drive.bin"), Pattern(300000));
}

INSTANTIATE_TEST_SUITE_P(
    Drives, Refusals,
    ::testing::Values(
        RefusalCase{"RemoteDisk", FILE_DEVICE_DISK, kRemote, 0, CleanOutcome::NetworkDrive},
        RefusalCase{"NetworkFileSystem", FILE_DEVICE_NETWORK_FILE_SYSTEM, 0, 0, CleanOutcome::NetworkDrive},
        RefusalCase{"CdRom", FILE_DEVICE_CD_ROM, kRemovable | kReadOnlyDevice, 0, CleanOutcome::OpticalDrive},
        // A rewritable disc with a file system that writes still is a disc.
        RefusalCase{"CdRomFileSystem", FILE_DEVICE_CD_ROM_FILE_SYSTEM, kRemovable, 0, CleanOutcome::OpticalDrive},
        RefusalCase{"Dvd", FILE_DEVICE_DVD, kRemovable, 0, CleanOutcome::OpticalDrive},
        RefusalCase{"ReadOnlyDevice", FILE_DEVICE_DISK, kRemovable | kReadOnlyDevice, 0, CleanOutcome::ReadOnlyDrive},
        RefusalCase{"ReadOnlyVolume", FILE_DEVICE_DISK, 0, FILE_READ_ONLY_VOLUME | FILE_CASE_PRESERVED_NAMES,
                    CleanOutcome::ReadOnlyDrive},
        RefusalCase{"PlainDisk", FILE_DEVICE_DISK, 0, 0, CleanOutcome::Finished}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.what); });

TEST_F(FreeSpaceClean, ARootThatCannotBeOpenedIsSaidSo)
{
    DriveCleanReport report;
    CleanDrive((L"\\??\\" + root + L"no such folder\\").c_str(), L"W:\\", Control(), report);
    EXPECT_EQ(report.outcome, CleanOutcome::CannotOpen);
    EXPECT_EQ(std::wstring(report.drive), L"W:\\");
    EXPECT_TRUE(filled.empty());
}

// Quotas: the clean fills what this user may take; the volume's own free space beyond it is
// said, the fill still finishes. Space that was beyond the user's share only until the fill
// went into it (a reserve this process may write into after all) is not.
TEST_F(FreeSpaceClean, FreeSpaceBeyondTheQuotaIsSaid)
{
    FillSystem saved = g_fillSystem;
    const struct {
        LONGLONG beyond;
        bool untilFull;
        bool said;
    } cases[] = {{0, false, false}, {1000, false, true}, {1000, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.beyond) + (c.untilFull ? " until full" : ""));
        VolumeAnswers answers;
        answers.unitsBeyondQuota = c.beyond;
        answers.beyondUntilFull = c.untilFull;
        AnswerVolume(answers);
        DriveCleanReport report;
        CleanDrive((L"\\??\\" + root).c_str(), root.c_str(), Control(), report);
        EXPECT_EQ(report.outcome, CleanOutcome::Finished);
        EXPECT_EQ(report.quotaLimited, c.said);
        EXPECT_TRUE(FolderEntries(disk).size() == 2u) << ::testing::PrintToString(FolderEntries(disk));
    }
    g_fillSystem = saved;
}


// The root of a system drive lets a standard user make folders in it but no files (the
// default entries on C:\: Authenticated Users may "create folders / append data" on the root
// alone, and Modify only on what is made inside it). Wine checks no entries, so the seams
// answer as such a root: a file asked for in the root is refused with ACCESS_DENIED, a file
// in a folder inside it is made. Two names the clean would take first are taken already.
struct RootWatch {
    uint64_t rootId = 0;
    size_t refusedInRoot = 0, files = 0;
    std::set<uint64_t> folders;  // the folders the clean's files were made in
    FillSystem saved{};
};
RootWatch g_rootWatch;

uint64_t IdOfHandle(HANDLE item)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(item, &info))
        return 0;
    return (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

uint64_t IdOfPath(const std::wstring& path)
{
    HANDLE item = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (item == INVALID_HANDLE_VALUE)
        return 0;
    const uint64_t id = IdOfHandle(item);
    CloseHandle(item);
    return id;
}

// Whether a file may be made in folder; counts the refusals and the folders that took files.
bool FileAllowedIn(HANDLE folder)
{
    if (IdOfHandle(folder) == g_rootWatch.rootId) {
        ++g_rootWatch.refusedInRoot;
        return false;
    }
    g_rootWatch.folders.insert(IdOfHandle(folder));
    ++g_rootWatch.files;
    return true;
}

bool UserCreateInside(HANDLE folder, const wchar_t* name, size_t length, UniqueHandle& out)
{
    if (!FileAllowedIn(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        out.reset();
        return false;
    }
    return g_rootWatch.saved.createInside(folder, name, length, out);
}

NTSTATUS UserCreateKept(HANDLE folder, const wchar_t* name, size_t length, UniqueHandle& out)
{
    if (!FileAllowedIn(folder)) {
        out.reset();
        return static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
    }
    return g_rootWatch.saved.createKept(folder, name, length, out);
}

class StandardUserRoot : public FreeSpaceClean {
protected:
    void SetUp() override
    {
        FreeSpaceClean::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Taken before the clean: a folder of the user's (with a file in it) and a file, under
        // the names of one repeated character that the clean would try first.
        takenFolder = root + std::wstring(24, L'A');
        takenFile = root + std::wstring(24, L'B');
        ASSERT_TRUE(CreateDirectoryW(takenFolder.c_str(), nullptr));
        ASSERT_TRUE(WriteText(takenFolder + L"\\theirs.txt", "theirs"));
        ASSERT_TRUE(WriteText(takenFile, "also theirs"));
        g_rootWatch = RootWatch{};
        g_rootWatch.rootId = IdOfPath(root);
        ASSERT_NE(g_rootWatch.rootId, 0u);
        g_rootWatch.saved = g_fillSystem;
        g_fillSystem.createInside = UserCreateInside;
        g_fillSystem.createKept = UserCreateKept;
        g_engineTestHooks.recordFileWritten = [](void*, size_t) {
            StandardUserRoot* self = static_cast<StandardUserRoot*>(current);
            for (const std::wstring& name : FolderEntries(self->disk))
                if (name != L"on-the-drive.bin" && name != L"folder" && self->root + name != takenFolder &&
                    self->root + name != takenFile)
                    seenInRoot.insert(name);
        };
        seenInRoot.clear();
    }
    void TearDown() override
    {
        if (!IsSkipped())
            g_fillSystem = g_rootWatch.saved;
        FreeSpaceClean::TearDown();
    }
    // The names on the drive beside what was put there before the clean.
    std::vector<std::wstring> Leftovers() const
    {
        std::vector<std::wstring> left;
        for (const std::wstring& name : FolderEntries(disk))
            if (name != L"on-the-drive.bin" && name != L"folder" && root + name != takenFolder &&
                root + name != takenFile)
                left.push_back(name);
        return left;
    }
    void ExpectTheirsUntouched()
    {
        EXPECT_EQ(ReadBytes(root + L"on-the-drive.bin"), Pattern(300000));
        const std::string theirs = "theirs", alsoTheirs = "also theirs";
        EXPECT_EQ(ReadBytes(takenFolder + L"\\theirs.txt"), std::vector<unsigned char>(theirs.begin(), theirs.end()));
        EXPECT_EQ(FolderEntries(takenFolder), std::vector<std::wstring>{L"theirs.txt"});
        EXPECT_EQ(ReadBytes(takenFile), std::vector<unsigned char>(alsoTheirs.begin(), alsoTheirs.end()));
    }
    static std::wstring takenFolder, takenFile;
    static std::set<std::wstring> seenInRoot;  // the clean's own names in the root, seen during the record phase
};

std::wstring StandardUserRoot::takenFolder, StandardUserRoot::takenFile;
std::set<std::wstring> StandardUserRoot::seenInRoot;

TEST_F(StandardUserRoot, EveryFileOfTheCleanGoesIntoOneFolderOfItsOwnThatGoesAtTheEnd)
{
    VolumeAnswers answers;
    answers.mftRecords = 300;  // room given back for record files: several of them are made
    AnswerVolume(answers);
    DriveCleanReport report;
    CleanDrive((L"\\??\\" + root).c_str(), root.c_str(), Control(), report);
    EXPECT_EQ(report.outcome, CleanOutcome::Finished);
    EXPECT_EQ(g_rootWatch.refusedInRoot, 0u) << "the clean asked for a file in the root";
    EXPECT_GE(g_rootWatch.files, 3u) << "fill and record files made";
    ASSERT_EQ(g_rootWatch.folders.size(), 1u) << "the clean's files went into more than one folder";
    // That folder lay in the root, under a name of one character repeated, not one of those taken.
    ASSERT_EQ(seenInRoot.size(), 1u) << ::testing::PrintToString(seenInRoot);
    const std::wstring name = *seenInRoot.begin();
    EXPECT_EQ(name, std::wstring(name.size(), name[0]));
    EXPECT_GE(name.size(), 8u);
    ASSERT_FALSE(filled.empty());
    EXPECT_LT(freeAtFill.back(), 64u * 1024) << "the fill stopped before the disk was full";
    EXPECT_TRUE(Leftovers().empty()) << "left on the drive: " << ::testing::PrintToString(Leftovers());
    ExpectTheirsUntouched();
}

// A root that takes no folder either (a drive whose root folder is full, or whose entries
// allow nothing): nothing is written, and the clean says it could not start.
TEST_F(StandardUserRoot, ARootThatTakesNoFolderIsNotFilled)
{
    g_fillSystem.createFolder = [](HANDLE, const wchar_t*, size_t, UniqueHandle& out) {
        out.reset();
        return static_cast<NTSTATUS>(0xC0000022);  // STATUS_ACCESS_DENIED
    };
    DriveCleanReport report;
    CleanDrive((L"\\??\\" + root).c_str(), root.c_str(), Control(), report);
    EXPECT_EQ(report.outcome, CleanOutcome::CouldNotStart);
    EXPECT_EQ(g_rootWatch.refusedInRoot + g_rootWatch.files, 0u) << "files asked for without a folder for them";
    EXPECT_TRUE(filled.empty());
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
    ExpectTheirsUntouched();
}

// The fill's data: blocks filled ahead on threads of their own (as a file's erase has them),
// and on a machine with one processor on the writing thread; either way no stretch of bytes
// is written twice, so that a device that keeps one copy of equal blocks (or compresses) must
// still store all of it. Each write's first 512 bytes (the smallest piece) are compared with
// every other's: a piece cut from a block already written, or a block handed out twice, shows.
// Every file takes at most 5,000,000 bytes (a cap below a block and no multiple of a sector),
// so that each one ends in pieces of many sizes.
struct DataCase {
    const char* what;
    int cores;
    bool threads;  // fill threads are started
};

void PrintTo(const DataCase& c, std::ostream* out)
{
    *out << c.what;
}

constexpr uint64_t kDataFileCap = 5000000;

struct DataWatch {
    std::set<std::string> starts;
    std::map<HANDLE, uint64_t> taken;  // by each file
    size_t writes = 0, repeats = 0, threadsStarted = 0;
    FillSystem saved{};
    ChunkFillerSystem savedFiller{};
};
DataWatch g_data;

BOOL WINAPI RememberedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    uint64_t& taken = g_data.taken[file];
    if (taken + length > kDataFileCap) {
        *written = 0;
        SetLastError(ERROR_FILE_TOO_LARGE);
        return FALSE;
    }
    const BOOL ok = g_data.saved.writeFile(file, data, length, written, overlapped);
    taken += *written;
    if (*written) {
        ++g_data.writes;
        const char* bytes = static_cast<const char*>(data);
        if (!g_data.starts.insert(std::string(bytes, bytes + std::min<DWORD>(length, 512))).second)
            ++g_data.repeats;
    }
    return ok;
}

HANDLE WINAPI CountedThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine,
                            LPVOID parameter, DWORD flags, LPDWORD id)
{
    ++g_data.threadsStarted;
    return g_data.savedFiller.createThread(security, stack, routine, parameter, flags, id);
}

class FillData : public FreeSpaceClean, public ::testing::WithParamInterface<DataCase> {
protected:
    void SetUp() override
    {
        FreeSpaceClean::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_data = DataWatch{};
        g_data.saved = g_fillSystem;
        g_data.savedFiller = g_chunkFillerSystem;
        g_fillSystem.writeFile = RememberedWrite;
        g_chunkFillerSystem.createThread = CountedThread;
        static int cores;
        cores = GetParam().cores;
        g_chunkFillerSystem.usableCores = [] { return cores; };
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            g_fillSystem = g_data.saved;
            g_chunkFillerSystem = g_data.savedFiller;
        }
        FreeSpaceClean::TearDown();
    }
};

TEST_P(FillData, NoStretchOfTheFillIsWrittenTwice)
{
    const DataCase& c = GetParam();
    DriveCleanReport report;
    CleanDrive((L"\\??\\" + root).c_str(), root.c_str(), Control(), report);
    EXPECT_EQ(report.outcome, CleanOutcome::Finished);
    EXPECT_LT(freeAtFill.back(), 64u * 1024) << "the fill stopped before the disk was full";
    // About seven files of six pieces each, from 4 MiB down to 512 bytes.
    EXPECT_GE(g_data.writes, 30u);
    EXPECT_EQ(g_data.repeats, 0u) << "of " << g_data.writes << " writes";
    if (c.threads)
        EXPECT_GT(g_data.threadsStarted, 0u) << "the fill's blocks were not filled ahead";
    else
        EXPECT_EQ(g_data.threadsStarted, 0u);
    EXPECT_TRUE(FolderEntries(disk).size() == 2u) << ::testing::PrintToString(FolderEntries(disk));
}

INSTANTIATE_TEST_SUITE_P(Machines, FillData,
                         ::testing::Values(DataCase{"OneProcessor", 1, false}, DataCase{"FourProcessors", 4, true}),
                         [](const ::testing::TestParamInfo<DataCase>& info) { return std::string(info.param.what); });

}  // namespace
