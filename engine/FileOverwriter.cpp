#include "FileOverwriter.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>
#include <cwchar>

#include "ChaoticGenerator.h"
#include "ChunkFiller.h"
#include "EngineTestHooks.h"
#include "EraseCodes.h"
#include "EraseState.h"
#include "FlushBehind.h"
#include "HandleOwners.h"
#include "LinkRemoval.h"
#include "ProgressView.h"
#include "Settings.h"

namespace {

// The path in the detail box, with every space made a no-break space so that the edit
// control wraps long paths at backslashes rather than at the spaces inside names.
void ShowPath(const wchar_t* path)
{
    size_t length = std::wcslen(path);
    HeapBlock<wchar_t> shown(static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t))));
    if (!shown.Get()) {
        CurrentProgressView().SetDetailText(path);
        return;
    }
    for (size_t i = 0; i <= length; ++i)
        shown.Get()[i] = path[i] == L' ' ? L'\u00A0' : path[i];
    CurrentProgressView().SetDetailText(shown.Get());
}

void PlayEraseSound()
{
    if (g_engineTestHooks.soundStarted)
        g_engineTestHooks.soundStarted(g_engineTestHooks.context, L"204");
    PlaySoundW(MAKEINTRESOURCEW(kEraseSoundId), g_moduleInstance,
               SND_RESOURCE | SND_ASYNC | SND_NODEFAULT | SND_NOSTOP);
}

void EnterPhase(OverwritePhase phase)
{
    if (g_engineTestHooks.phaseBegun)
        g_engineTestHooks.phaseBegun(g_engineTestHooks.context, phase);
}

bool SeekToStart(HANDLE file)
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) != 0;
}

bool WriteBlock(HANDLE file, const uint8_t* block, uint32_t length, uint64_t position)
{
    DWORD written = 0;
    if (!WriteFile(file, block, length, &written, nullptr) || written != length)
        return false;
    if (g_engineTestHooks.blockWritten)
        g_engineTestHooks.blockWritten(g_engineTestHooks.context, position, length);
    return true;
}

// Every pass: exactly size bytes of the generator's stream from position 0, then forced to
// the device. Without the flush the passes could sit in the write cache together, where
// later ones replace earlier ones and the delete may drop them all before any reaches the
// disk. A failed write ends the erase: nothing more is written, no further pass runs.
// A pass of more than a few blocks is also flushed behind its writes, so that the device
// works while the rest of the pass goes into the cache; the pass's own flush still decides.
bool WritePasses(HANDLE file, ChunkFiller& filler, const ErasePlan& plan, const wchar_t* path)
{
    FlushBehind flushBehind;
    if (plan.BlocksPerPass() > FlushBehind::kBlocksPerFlush)
        flushBehind.Start(file);
    for (int pass = 1; pass <= plan.passes; ++pass) {
        if (!SeekToStart(file))
            return false;
        uint64_t position = 0;
        for (uint64_t block = 0; block < plan.BlocksPerPass(); ++block) {
            const uint32_t length = plan.LengthOf(block);
            EnterPhase(OverwritePhase::FillWait);
            const uint8_t* data = filler.Next();
            EnterPhase(OverwritePhase::Write);
            const bool written = WriteBlock(file, data, length, position);
            filler.Release();
            if (!written)
                return false;
            flushBehind.BlockWritten();
            position += length;
        }
        EnterPhase(OverwritePhase::Flush);
        if (!FlushFileBuffers(file))
            return false;
        flushBehind.PassFlushed();
        if (g_engineTestHooks.passFlushed)
            g_engineTestHooks.passFlushed(g_engineTestHooks.context, path, static_cast<unsigned>(pass));
    }
    return true;
}

// A link is deleted as itself; its target lies outside what was chosen and keeps its data.
int EraseFileLink(const wchar_t* path)
{
    if (!DeleteLinkItself(path, false))
        return kCannotDelete;
    PlayEraseSound();
    return kErased;
}

int EraseFileOnce(const wchar_t* path);

}  // namespace

int AutoPassCount(uint64_t size)
{
    if (size < 1024)
        return 5;
    if (size < 5120)
        return 3;
    return 1;
}

int PassCountFor(uint64_t size)
{
    const int32_t setting = PassCountSetting;
    if (setting >= 1 && setting <= 5)
        return setting;
    return AutoPassCount(size);
}

int EraseFile(const wchar_t* path)
{
    const int result = EraseFileOnce(path);
    if (g_engineTestHooks.fileDone)
        g_engineTestHooks.fileDone(g_engineTestHooks.context, path, result);
    return result;
}

namespace {

int EraseFileOnce(const wchar_t* path)
{
    ShowPath(path);
    ReseedFromClock();

    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsFileLink(attributes, ReparseTagOf(path)))
        return EraseFileLink(path);

    bool clearedReadOnly = false;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        clearedReadOnly = SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
    // A file that cannot be erased is left as it was found.
    auto restoreReadOnly = [&] {
        if (clearedReadOnly)
            SetFileAttributesW(path, attributes);
    };

    // An ordinary file is opened as itself: should it have been replaced by a link since its
    // attributes were read, the handle shows a reparse point and nothing is written through it.
    const bool plainFile = attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    FileHandle file(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | (plainFile ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                                nullptr));
    if (!file.IsValid()) {
        restoreReadOnly();
        return kCannotOpen;
    }
    LARGE_INTEGER fileSize;
    FILE_ATTRIBUTE_TAG_INFO opened;
    if (!GetFileSizeEx(file.Get(), &fileSize) ||
        !GetFileInformationByHandleEx(file.Get(), FileAttributeTagInfo, &opened, sizeof opened) ||
        (opened.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (plainFile && (opened.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        file.Reset();
        restoreReadOnly();
        return kCannotOpen;
    }
    const uint64_t size = static_cast<uint64_t>(fileSize.QuadPart);

    const ErasePlan plan{size, PassCountFor(size)};
    ChunkFiller filler;
    if (!filler.Start(plan)) {
        file.Reset();
        restoreReadOnly();
        return kNoBuffer;
    }
    if (!WritePasses(file.Get(), filler, plan, path)) {
        // The fill thread ends and the buffers go before the file is closed.
        filler.Stop();
        return kWriteIncomplete;
    }
    filler.Stop();
    file.Reset();

    // MoveFileW never replaces an existing file: when the fixed name is taken in the current
    // directory, the file is deleted under its own name instead.
    const wchar_t* doomed = MoveFileW(path, kErasedFileName) ? kErasedFileName : path;
    if (!DeleteFileW(doomed))
        return kCannotDelete;
    PlayEraseSound();
    return kErased;
}

}  // namespace
