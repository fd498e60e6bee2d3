#include "FreeSpaceClean.h"

#include <winternl.h>

#include <cstdlib>
#include <cwchar>

#include "ChaoticGenerator.h"
#include "EngineTestHooks.h"
#include "EraseState.h"
#include "FileOverwriter.h"
#include "HeldFolder.h"
#include "NameScrub.h"
#include "Owners.h"
#include "ProgressMeter.h"
#include "ProgressView.h"

namespace {

constexpr size_t kFillNameLength = 24;
// Names of one character repeated, as scrubbed names are: one of them is free in any root.
constexpr wchar_t kFillCharacters[] = L"ABCDEFGHJ";
// Below a sector no write fills anything a file system could still hand out.
constexpr uint32_t kSmallestPiece = 512;

bool DiskFull(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

bool CreateFillFile(HANDLE root, UniqueHandle& fill)
{
    wchar_t name[kFillNameLength + 1];
    for (const wchar_t* c = kFillCharacters; *c; ++c) {
        std::wmemset(name, *c, kFillNameLength);
        name[kFillNameLength] = L'\0';
        if (CreateInside(root, name, kFillNameLength, fill))
            return true;
    }
    return false;
}

// Writes chaotic data until the disk is full, an abort comes, or a write fails for another
// reason. Whole blocks are forced to the device one by one; when a block no longer fits, the
// rest of the space is taken in halves of it.
bool FillUntilFull(HANDLE fill, ProgressMeter& meter)
{
    UniqueMalloc<uint8_t> buffer(static_cast<uint8_t*>(std::malloc(kFillBlockSize)));
    if (!buffer.get())
        return false;
    ReseedFromClock();
    uint32_t length = kFillBlockSize;
    uint64_t filled = 0;
    while (g_eraseState.abort == 0) {
        FillChaoticBytes(buffer.get(), length);
        DWORD written = 0;
        const BOOL ok = WriteFile(fill, buffer.get(), length, &written, nullptr);
        const DWORD error = ok ? 0 : GetLastError();
        if (written) {
            if (length == kFillBlockSize && !FlushFileBuffers(fill))
                return false;
            filled += written;
            meter.Add(written);
            if (g_engineTestHooks.freeSpaceFilled)
                g_engineTestHooks.freeSpaceFilled(g_engineTestHooks.context, filled);
        }
        if (ok && written == length)
            continue;
        if (!ok && !DiskFull(error))
            return false;
        if (length <= kSmallestPiece)
            return FlushFileBuffers(fill) != 0;
        length /= 2;
    }
    return false;
}

// The space this process may still take on the volume (quotas included), asked through the
// held root. 0 when the volume does not say: the view then shows the fill as done at once.
uint64_t FreeSpaceOf(HANDLE root)
{
    FILE_FS_FULL_SIZE_INFORMATION size;
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(NtQueryVolumeInformationFile(root, &io, &size, sizeof size, FileFsFullSizeInformation)))
        return 0;
    return static_cast<uint64_t>(size.CallerAvailableAllocationUnits.QuadPart) * size.SectorsPerAllocationUnit *
           size.BytesPerSector;
}

// Full when the disk was filled, however the free space moved meanwhile; where it stopped
// after an abort or a failure.
bool FillCounted(HANDLE root, HANDLE fill)
{
    ProgressMeter meter(FreeSpaceOf(root));
    const bool full = FillUntilFull(fill, meter);
    if (full)
        meter.Complete();
    else
        meter.Finish();
    return full;
}

}  // namespace

bool CleanFreeSpace(HANDLE root, const wchar_t* display)
{
    CurrentProgressView().SetDetailText(display);
    UniqueHandle fill;
    if (!CreateFillFile(root, fill))
        return false;
    const bool full = FillCounted(root, fill.get());
    ScrubbedName scrubbed;
    ScrubName(fill.get(), root, kFillNameLength, scrubbed);
    RenameInside(fill.get(), root, kErasedFileName);
    MarkForDeletion(fill.get());
    fill.reset();
    return full;
}
