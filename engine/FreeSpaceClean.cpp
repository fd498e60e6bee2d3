#include "FreeSpaceClean.h"

#include <cstdlib>
#include <cwchar>

#include "ChaoticGenerator.h"
#include "EngineTestHooks.h"
#include "EraseState.h"
#include "FileOverwriter.h"
#include "HandleOwners.h"
#include "HeldFolder.h"
#include "NameScrub.h"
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

bool CreateFillFile(HANDLE root, KernelHandle& fill)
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
bool FillUntilFull(HANDLE fill)
{
    HeapBlock<uint8_t> buffer(static_cast<uint8_t*>(std::malloc(kFillBlockSize)));
    if (!buffer.Get())
        return false;
    ReseedFromClock();
    uint32_t length = kFillBlockSize;
    uint64_t filled = 0;
    while (g_eraseState.abort == 0) {
        FillChaoticBytes(buffer.Get(), length);
        DWORD written = 0;
        const BOOL ok = WriteFile(fill, buffer.Get(), length, &written, nullptr);
        const DWORD error = ok ? 0 : GetLastError();
        if (written) {
            if (length == kFillBlockSize && !FlushFileBuffers(fill))
                return false;
            filled += written;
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

}  // namespace

bool CleanFreeSpace(HANDLE root, const wchar_t* display)
{
    CurrentProgressView().SetDetailText(display);
    KernelHandle fill;
    if (!CreateFillFile(root, fill))
        return false;
    const bool full = FillUntilFull(fill.Get());
    ScrubbedName scrubbed;
    ScrubName(fill.Get(), root, kFillNameLength, scrubbed);
    RenameInside(fill.Get(), root, kErasedFileName);
    MarkForDeletion(fill.Get());
    fill.Reset();
    return full;
}
