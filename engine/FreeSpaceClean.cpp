#include "FreeSpaceClean.h"

#include <winternl.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "ChaoticGenerator.h"
#include "EngineTestHooks.h"
#include "EraseState.h"
#include "FileOverwriter.h"
#include "HeldFolder.h"
#include "IndexSlack.h"
#include "NameScrub.h"
#include "Owners.h"
#include "ProgressMeter.h"
#include "ProgressView.h"

namespace {

constexpr size_t kFillNameLength = 24;
// Names of one character repeated, as scrubbed names are: one of them is free in any root.
// Further files take the same names with a count at their end.
constexpr wchar_t kFillCharacters[] = L"ABCDEFGHJ";
constexpr unsigned kFillCharacterCount = sizeof kFillCharacters / sizeof kFillCharacters[0] - 1;
// Names tried for one fill file before the clean gives up on making it.
constexpr unsigned kFillNameTries = 64;
// 16 TiB at FAT32's 4 GiB a file, more than any FAT32 volume holds; a file system that needs
// more files than this for its free space has the clean end as failed, not run on and on.
constexpr size_t kMostFillFiles = 4096;
// Below a sector no write fills anything a file system could still hand out.
constexpr uint32_t kSmallestPiece = 512;

bool DiskFull(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// The name of the fill file numbered number: the first ones one character repeated.
void FillName(unsigned number, wchar_t (&name)[kFillNameLength + 1])
{
    std::wmemset(name, kFillCharacters[number % kFillCharacterCount], kFillNameLength);
    name[kFillNameLength] = L'\0';
    size_t at = kFillNameLength;
    for (unsigned round = number / kFillCharacterCount; round != 0 && at > 0; round /= 10)
        name[--at] = static_cast<wchar_t>(L'0' + round % 10);
}

struct FillFile {
    UniqueHandle handle;
    FillFile* next = nullptr;
};

// The fill files made so far, all held open to the end: each keeps its space taken while the
// next one fills the rest. They go together, whichever way the clean ends.
class FillFiles {
public:
    explicit FillFiles(HANDLE root) : m_root(root) {}
    FillFiles(const FillFiles&) = delete;
    FillFiles& operator=(const FillFiles&) = delete;
    ~FillFiles() { RemoveAll(); }

    // Makes the next file in the root; false when none could be made (or held).
    bool Add()
    {
        FillFile* file = new (std::nothrow) FillFile;
        if (!file)
            return false;
        wchar_t name[kFillNameLength + 1];
        for (unsigned tries = 0; tries < kFillNameTries && !file->handle; ++tries) {
            FillName(m_nextName++, name);
            g_fillSystem.createInside(m_root, name, kFillNameLength, file->handle);
        }
        if (!file->handle) {
            delete file;
            return false;
        }
        if (m_tail)
            m_tail->next = file;
        else
            m_head = file;
        m_tail = file;
        ++m_count;
        return true;
    }
    HANDLE Last() const { return m_tail->handle.get(); }
    size_t Count() const { return m_count; }

    // Each file as an erased file goes: its name scrubbed, moved to the fixed name, deleted
    // through its handle. One at a time, since the fixed name holds one file.
    void RemoveAll()
    {
        while (m_head) {
            FillFile* file = m_head;
            m_head = file->next;
            ScrubbedName scrubbed;
            ScrubName(file->handle.get(), m_root, kFillNameLength, scrubbed);
            RenameInside(file->handle.get(), m_root, kErasedFileName);
            MarkForDeletion(file->handle.get());
            delete file;
        }
        m_tail = nullptr;
        m_count = 0;
    }

private:
    HANDLE m_root;
    FillFile* m_head = nullptr;
    FillFile* m_tail = nullptr;
    size_t m_count = 0;
    unsigned m_nextName = 0;
};

enum class FileStop { CannotGrow, Aborted, FlushFailed };

// Writes chaotic data into one file until it can grow no more, whatever the reason the file
// system gives (the disk is full, the file is as large as the file system allows), or an
// abort comes. Whole blocks are forced to the device one by one; when a block no longer fits,
// the rest is taken in halves of it. took and error tell how much the file took and the last
// refusal.
FileStop FillOneFile(HANDLE file, uint8_t* buffer, ProgressMeter& meter, uint64_t& filled, uint64_t& took,
                     DWORD& error)
{
    uint32_t length = kFillBlockSize;
    while (g_eraseState.abort == 0) {
        FillChaoticBytes(buffer, length);
        DWORD written = 0;
        const BOOL ok = g_fillSystem.writeFile(file, buffer, length, &written, nullptr);
        // A short write without an error is how a file system says that it is full.
        const DWORD refusal = ok ? ERROR_DISK_FULL : GetLastError();
        if (written) {
            if (length == kFillBlockSize && !g_fillSystem.flushFileBuffers(file))
                return FileStop::FlushFailed;
            filled += written;
            took += written;
            meter.Add(written);
            if (g_engineTestHooks.freeSpaceFilled)
                g_engineTestHooks.freeSpaceFilled(g_engineTestHooks.context, filled);
        }
        if (ok && written == length)
            continue;
        error = refusal;
        if (length <= kSmallestPiece)
            return FileStop::CannotGrow;
        length /= 2;
    }
    return FileStop::Aborted;
}

bool FullSizeOf(HANDLE root, FILE_FS_FULL_SIZE_INFORMATION& size)
{
    IO_STATUS_BLOCK io;
    return NT_SUCCESS(NtQueryVolumeInformationFile(root, &io, &size, sizeof size, FileFsFullSizeInformation));
}

// The space this process may still take on the volume (quotas included), asked through the
// held root. 0 when the volume does not say: the view then shows the fill as done at once.
uint64_t FreeSpaceOf(HANDLE root)
{
    FILE_FS_FULL_SIZE_INFORMATION size;
    if (!FullSizeOf(root, size))
        return 0;
    return static_cast<uint64_t>(size.CallerAvailableAllocationUnits.QuadPart) * size.SectorsPerAllocationUnit *
           size.BytesPerSector;
}

// The smallest share of the volume a file can take (a cluster): a file that took less has
// found no more room. What a new file takes below it may be data kept in the file's own
// record, which fills no free cluster: NTFS keeps a small file's data in its MFT record
// ("How NTFS Works", Master File Table), so on a full NTFS volume each new file would still
// take a few hundred bytes, and a fill that went on while files took anything would make
// a file for every free record.
uint64_t AllocationUnitOf(HANDLE root)
{
    FILE_FS_FULL_SIZE_INFORMATION size;
    const uint64_t unit = FullSizeOf(root, size) ? static_cast<uint64_t>(size.SectorsPerAllocationUnit) *
                                                       size.BytesPerSector
                                                 : 0;
    return unit == 0 || unit > kFillBlockSize ? 4096 : unit;
}

bool VolumeFull(HANDLE root)
{
    FILE_FS_FULL_SIZE_INFORMATION size;
    return FullSizeOf(root, size) && size.CallerAvailableAllocationUnits.QuadPart == 0;
}

// Fill files one after another until one takes less than a cluster. Full when the last one
// stopped because the drive was full (or the drive says it has no room left); a file that
// stops for any other reason is followed by the next, since one file's limit is not the
// drive's.
CleanOutcome FillFreeSpace(HANDLE root, ProgressMeter& meter)
{
    UniqueMalloc<uint8_t> buffer(static_cast<uint8_t*>(std::malloc(kFillBlockSize)));
    if (!buffer.get())
        return CleanOutcome::CouldNotStart;
    ReseedFromClock();
    const uint64_t unit = AllocationUnitOf(root);
    FillFiles files(root);
    uint64_t filled = 0;
    for (;;) {
        if (files.Count() == kMostFillFiles)
            return CleanOutcome::FailedPartway;
        if (!files.Add()) {
            if (files.Count() == 0)
                return CleanOutcome::CouldNotStart;
            return VolumeFull(root) ? CleanOutcome::Finished : CleanOutcome::FailedPartway;
        }
        uint64_t took = 0;
        DWORD error = 0;
        const FileStop stop = FillOneFile(files.Last(), buffer.get(), meter, filled, took, error);
        // The pieces below a block, and whatever an abort left, reach the device before the
        // file goes: a file deleted with its last data still in the cache need never write it.
        const bool flushed = stop != FileStop::FlushFailed && g_fillSystem.flushFileBuffers(files.Last());
        if (stop == FileStop::Aborted)
            return CleanOutcome::Aborted;
        if (!flushed)
            return CleanOutcome::FailedPartway;
        if (took >= unit)
            continue;
        if (DiskFull(error) || VolumeFull(root))
            return CleanOutcome::Finished;
        return filled == 0 ? CleanOutcome::CouldNotStart : CleanOutcome::FailedPartway;
    }
}

}  // namespace

FillSystem g_fillSystem = {WriteFile, FlushFileBuffers, CreateInside};

CleanOutcome CleanFreeSpace(HANDLE root, const wchar_t* display)
{
    CurrentProgressView().SetDetailText(display);
    // Full when the disk was filled, however the free space moved meanwhile; where it stopped
    // after an abort or a failure.
    ProgressMeter meter(FreeSpaceOf(root));
    const CleanOutcome outcome = FillFreeSpace(root, meter);
    if (outcome == CleanOutcome::Finished)
        OverwriteIndexSlack(root);
    if (outcome == CleanOutcome::Finished)
        meter.Complete();
    else
        meter.Finish();
    return outcome;
}

void ReportClean(DriveCleanReport& report, const wchar_t* drive, CleanOutcome outcome)
{
    const size_t capacity = sizeof report.drive / sizeof report.drive[0];
    const size_t length = std::min(std::wcslen(drive), capacity - 1);
    std::wmemcpy(report.drive, drive, length);
    report.drive[length] = L'\0';
    report.outcome = outcome;
}
