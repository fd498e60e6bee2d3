#include "FileOverwriter.h"

#include <windows.h>
#include <mmsystem.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdlib>
#include <cwchar>

#include "ChaoticGenerator.h"
#include "ChunkFiller.h"
#include "EngineTestHooks.h"
#include "EraseCodes.h"
#include "FlushBehind.h"
#include "ModuleServices.h"
#include "NameScrub.h"
#include "Owners.h"
#include "PathList.h"
#include "ProgressMeter.h"
#include "ProgressView.h"
#include "resource.h"
#include "SelectedPath.h"
#include "Settings.h"

namespace {

// The path in the detail box, with every space made a no-break space so that the edit
// control wraps long paths at backslashes rather than at the spaces inside names.
void ShowPath(ProgressView& view, const wchar_t* path)
{
    size_t length = std::wcslen(path);
    UniqueMalloc<wchar_t> shown(static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t))));
    if (!shown.get()) {
        view.SetDetailText(path);
        return;
    }
    for (size_t i = 0; i <= length; ++i)
        shown.get()[i] = path[i] == L' ' ? L'\u00A0' : path[i];
    view.SetDetailText(shown.get());
}

void PlayEraseSound()
{
    if (g_engineTestHooks.soundStarted)
        g_engineTestHooks.soundStarted(g_engineTestHooks.context, L"204");
    PlaySoundW(MAKEINTRESOURCEW(kEraseSoundId), ModuleInstance(),
               SND_RESOURCE | SND_ASYNC | SND_NODEFAULT | SND_NOSTOP);
}

void EnterPhase(OverwritePhase phase)
{
    if (g_engineTestHooks.phaseBegun)
        g_engineTestHooks.phaseBegun(g_engineTestHooks.context, phase);
}

bool SeekTo(HANDLE file, uint64_t position)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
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

// Every pass: exactly size bytes of the generator's stream from position start, then forced to
// the device. Without the flush the passes could sit in the write cache together, where
// later ones replace earlier ones and the delete may drop them all before any reaches the
// disk. A failed write ends the erase: nothing more is written, no further pass runs.
// A pass of more than a few blocks is also flushed behind its writes, so that the device
// works while the rest of the pass goes into the cache; the pass's own flush still decides.
bool WritePassesCounted(HANDLE file, ChunkFiller& filler, const ErasePlan& plan, uint64_t start, const wchar_t* path,
                        ProgressMeter& meter)
{
    FlushBehind flushBehind;
    if (plan.BlocksPerPass() > FlushBehind::kBlocksPerFlush)
        flushBehind.Start(file);
    for (int pass = 1; pass <= plan.passes; ++pass) {
        if (!SeekTo(file, start))
            return false;
        uint64_t position = start;
        for (uint64_t block = 0; block < plan.BlocksPerPass(); ++block) {
            const uint32_t length = plan.LengthOf(block);
            EnterPhase(OverwritePhase::FillWait);
            const uint8_t* data = filler.Next();
            EnterPhase(OverwritePhase::Write);
            const bool written = WriteBlock(file, data, length, position);
            filler.BlockWritten();
            if (!written)
                return false;
            flushBehind.BlockWritten();
            meter.Add(length);
            position += length;
        }
        EnterPhase(OverwritePhase::Flush);
        if (!g_overwriterSystem.flushFileBuffers(file))
            return false;
        flushBehind.PassFlushed();
        if (g_engineTestHooks.passFlushed)
            g_engineTestHooks.passFlushed(g_engineTestHooks.context, path, static_cast<unsigned>(pass));
    }
    return true;
}

// Another program may write into the file while its passes run: the data handle shares
// writing, as it must to open a file that others hold open for writing. What it adds lies
// beyond the size the passes were planned for, and would go with the file unwritten. So after
// the passes the size is read again, and what was added gets the same passes of its own, for
// as long as more keeps arriving, up to kGrowthRounds rounds. A file still growing after that
// is written by someone else as fast as it is erased: it is reported as not overwritten (5)
// and left under its name. Bytes added between the last look and the deletion still go
// unwritten, a window of one size query and a rename rather than of whole passes. A file cut
// shorter meanwhile needs nothing more: the passes wrote up to the planned size.
constexpr int kGrowthRounds = 4;

bool OverwriteAdded(HANDLE file, uint64_t written, int passes, const wchar_t* path, ProgressMeter& meter)
{
    for (int round = 0;; ++round) {
        LARGE_INTEGER now;
        if (!GetFileSizeEx(file, &now))
            return false;
        const uint64_t size = static_cast<uint64_t>(now.QuadPart);
        if (size <= written)
            return true;
        if (round == kGrowthRounds)
            return false;
        const ErasePlan added{size - written, passes};
        ChunkFiller filler;
        if (!filler.Start(added))
            return false;
        const bool done = WritePassesCounted(file, filler, added, written, path, meter);
        filler.Stop();
        if (!done)
            return false;
        written = size;
    }
}

// FSCTL_FILE_LEVEL_TRIM and its input, FILE_LEVEL_TRIM with one FILE_LEVEL_TRIM_RANGE (the
// SDK's winioctl.h from Windows 8 on; mingw-w64's lacks them): offset and length in bytes.
constexpr DWORD kFileLevelTrim = CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 130, METHOD_BUFFERED, FILE_WRITE_DATA);
struct FileLevelTrim {
    DWORD key;  // reserved, 0
    DWORD rangeCount;
    DWORDLONG offset;
    DWORDLONG length;
};
static_assert(sizeof(FileLevelTrim) == 24, "FILE_LEVEL_TRIM with one FILE_LEVEL_TRIM_RANGE");
struct FileLevelTrimOutput {
    DWORD rangesProcessed;
};

// On a flash device the passes land wherever the device puts them, and what the file held
// before may stay in blocks it has not yet reclaimed. After the last pass (and its flush) the
// whole of what data holds is trimmed, so that the device learns at once that none of the
// file's blocks are needed any more, rather than whenever (if ever) the file system's own trim
// of the freed clusters reaches it. FSCTL_FILE_LEVEL_TRIM is "a hint to the underlying storage
// system" (its documentation, which also says): it first came with Windows 8, ReFS does not
// support it, a compressed or encrypted file is refused with ERROR_INVALID_PARAMETER, and the
// ranges are reduced to whole pages, so a file smaller than a page trims nothing. Every refusal
// is ignored: the overwrite is what the erase stands for, the trim only helps it.
// It is asked only where the device said that trim is enabled (DEVICE_TRIM_DESCRIPTOR's
// TrimEnabled): elsewhere there is nothing below the file system to pass it to.
void TrimOverwritten(HANDLE data, DeviceKind device)
{
    if (device != DeviceKind::FlashTrim)
        return;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(data, &size) || size.QuadPart <= 0)
        return;
    FileLevelTrim trim = {0, 1, 0, static_cast<DWORDLONG>(size.QuadPart)};
    FileLevelTrimOutput output = {0};
    DWORD returned = 0;
    g_overwriterSystem.deviceIoControl(data, kFileLevelTrim, &trim, sizeof trim, &output, sizeof output, &returned,
                                       nullptr);
}

// The passes over one more stream of the file (opened as data), of its own size and with
// the pass count for that size, and over what is added to it meanwhile; then its trim.
bool OverwriteData(HANDLE data, const wchar_t* path, ProgressMeter& meter, DeviceKind device)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(data, &size))
        return false;
    const ErasePlan plan{static_cast<uint64_t>(size.QuadPart),
                         PassCountFor(static_cast<uint64_t>(size.QuadPart), device)};
    ChunkFiller filler;
    if (!filler.Start(plan))
        return false;
    const bool written = WritePassesCounted(data, filler, plan, 0, path, meter);
    filler.Stop();
    if (!written || !OverwriteAdded(data, plan.size, plan.passes, path, meter))
        return false;
    TrimOverwritten(data, device);
    return true;
}

// FILE_STREAM_INFORMATION (MS-FSCC 2.4.43): one entry per stream of the file. NTFS names the
// file's own data "::$DATA" and a named stream ":name:$DATA"; the query needs no particular
// access (the structure's documentation in ntifs.h).
struct StreamEntry {
    ULONG NextEntryOffset;
    ULONG StreamNameLength;
    LARGE_INTEGER StreamSize;
    LARGE_INTEGER StreamAllocationSize;
    WCHAR StreamName[1];
};

constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
constexpr ULONG kStreamListingLimit = 16u << 20;

// A file system that keeps no named streams does not know the question: it answers
// STATUS_INVALID_PARAMETER or STATUS_NOT_IMPLEMENTED (as FILE_STREAM_INFORMATION's
// documentation asks of it; Wine 8 answers the latter), or does not know the class or the
// request at all.
bool KeepsNoStreams(NTSTATUS status)
{
    switch (static_cast<ULONG>(status)) {
    case 0xC0000002:  // STATUS_NOT_IMPLEMENTED
    case 0xC0000003:  // STATUS_INVALID_INFO_CLASS
    case 0xC000000D:  // STATUS_INVALID_PARAMETER
    case 0xC0000010:  // STATUS_INVALID_DEVICE_REQUEST
    case 0xC00000BB:  // STATUS_NOT_SUPPORTED
        return true;
    default:
        return false;
    }
}

// The file's streams, listed through its handle into a buffer grown until they fit; empty
// (with true) where the file system keeps none, false where the listing failed.
bool ListStreams(HANDLE file, UniqueMalloc<unsigned char>& listing, ULONG& listed)
{
    listed = 0;
    for (ULONG size = 4096; size <= kStreamListingLimit; size *= 4) {
        listing.reset(static_cast<unsigned char*>(std::malloc(size)));
        if (!listing.get())
            return false;
        IO_STATUS_BLOCK io;
        io.Information = 0;
        const NTSTATUS status =
            g_overwriterSystem.queryInformationFile(file, &io, listing.get(), size, FileStreamInformation);
        if (NT_SUCCESS(status)) {
            listed = static_cast<ULONG>(io.Information);
            return true;
        }
        if (KeepsNoStreams(status))
            return true;
        if (status != kBufferOverflow && status != kInfoLengthMismatch && status != kBufferTooSmall)
            return false;
    }
    return false;
}

// Named data streams (":name:$DATA") live beside the file's own data, go with the file, and
// are reached by no write to the file itself: each is opened by its name relative to the
// file's handle (so that nothing but a stream of this very file can be reached) and gets
// passes of its own before the file goes. The unnamed stream ("::$DATA") is the file's data,
// already written. A stream that cannot be listed, opened or overwritten leaves the file
// not wholly overwritten (5), and it stays.
bool OverwriteNamedStreams(HANDLE file, const wchar_t* path, ProgressMeter& meter, DeviceKind device)
{
    UniqueMalloc<unsigned char> listing;
    ULONG listed = 0;
    if (!ListStreams(file, listing, listed))
        return false;
    static const wchar_t kDataType[] = L":$DATA";
    const size_t typeLength = sizeof kDataType / sizeof kDataType[0] - 1;
    ULONG offset = 0;
    while (listed >= offset + offsetof(StreamEntry, StreamName)) {
        const auto* entry = reinterpret_cast<const StreamEntry*>(listing.get() + offset);
        const size_t length = entry->StreamNameLength / sizeof(wchar_t);
        const wchar_t* name = entry->StreamName;
        const bool namedData = length > typeLength + 1 && name[0] == L':' && name[1] != L':' &&
                               std::wmemcmp(name + length - typeLength, kDataType, typeLength) == 0;
        if (namedData) {
            UNICODE_STRING unicodeName;
            unicodeName.Buffer = const_cast<wchar_t*>(name);
            unicodeName.Length = static_cast<USHORT>(length * sizeof(wchar_t));
            unicodeName.MaximumLength = unicodeName.Length;
            OBJECT_ATTRIBUTES attributes;
            InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, file, nullptr);
            IO_STATUS_BLOCK io;
            HANDLE opened = nullptr;
            const NTSTATUS status = g_overwriterSystem.createFile(
                &opened, FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io,
                nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
            if (!NT_SUCCESS(status))
                return false;
            UniqueHandle stream(opened);
            if (!OverwriteData(stream.get(), path, meter, device))
                return false;
        }
        if (!entry->NextEntryOffset)
            break;
        offset += entry->NextEntryOffset;
    }
    return true;
}

// The count covers every pass, so the view moves once across the whole overwrite; it stops
// where a failed write or flush ended it. Bytes added by another program meanwhile, and the
// file's named streams, are written after it, with the bar standing full.
bool WritePasses(HANDLE file, ChunkFiller& filler, const ErasePlan& plan, const wchar_t* path, ProgressView& view,
                 DeviceKind device)
{
    ProgressMeter meter(view, plan.size * static_cast<uint64_t>(plan.passes));
    bool written = WritePassesCounted(file, filler, plan, 0, path, meter);
    // The fill threads end and the buffers go before a filler for what was added starts.
    filler.Stop();
    written = written && OverwriteAdded(file, plan.size, plan.passes, path, meter) &&
              OverwriteNamedStreams(file, path, meter, device);
    meter.Finish();
    return written;
}

// After the overwrite: the file's name is scrubbed, then it is renamed to the fixed name
// inside its own folder, through its own handle (never moved, so never copied to another
// drive), and deleted through that handle. When the fixed name is taken there, it is deleted
// under the name it has. The deletion is checked on the folder afterwards: a file still there
// under that name is reported.
FileResult DeleteOverwritten(HANDLE folder, HeldItem& file, const ListedEntry& entry)
{
    if (!file.canDelete) {
        // Deletion was refused at the open (another holder did not share it); ask again now.
        UniqueHandle again;
        if (!Reopen(file.handle.get(), entry.identity, DELETE | FILE_READ_ATTRIBUTES, again))
            return FileResult::CannotDelete;
        file.handle.reset(again.release());
        file.canDelete = true;
    }
    ScrubbedName scrubbed;
    ScrubName(file.handle.get(), folder, entry.nameLength, scrubbed);
    const bool renamed = RenameInside(file.handle.get(), folder, kErasedFileName).Succeeded();
    if (!MarkForDeletion(file.handle.get()))
        return FileResult::CannotDelete;
    file.handle.reset();
    const wchar_t* name = renamed ? kErasedFileName : scrubbed.length ? scrubbed.text : entry.name;
    const size_t nameLength = renamed            ? sizeof kErasedFileName / sizeof kErasedFileName[0] - 1
                              : scrubbed.length ? scrubbed.length
                                                : entry.nameLength;
    if (StillPresent(folder, name, nameLength, entry.identity))
        return FileResult::CannotDelete;
    return FileResult::Erased;
}

// A name of data that has other names: this name goes and the data stays as it was. The
// read-only mark belongs to the data, not to a name, and a read-only file cannot be marked for
// deletion (STATUS_CANNOT_DELETE, MS-FSA 2.1.5.15.3 FileDispositionInformation): the mark is
// cleared first, and put back on the data for the names that remain once the deletion has
// been asked. The file system checks the mark only when the disposition is set, never when
// the name goes at the last close, so it is put back through a second handle opened before:
// the deleting handle may do nothing but close once its deletion is set (the
// FILE_DISPOSITION_INFORMATION documentation), and after it closes no name of this folder
// leads to the data any more.
FileResult RemoveThisNameOnly(HANDLE folder, HeldItem& file, const ListedEntry& entry)
{
    if (!file.canDelete)
        return FileResult::CannotDelete;
    const DWORD attributes = entry.identity.attributes;
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    UniqueHandle keeper;
    if (readOnly) {
        if (!Reopen(file.handle.get(), entry.identity, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, keeper) ||
            !SetAttributesThrough(file.handle.get(), attributes & ~FILE_ATTRIBUTE_READONLY))
            return FileResult::CannotDelete;
    }
    if (!MarkForDeletion(file.handle.get())) {
        if (readOnly)
            SetAttributesThrough(file.handle.get(), attributes);
        return FileResult::CannotDelete;
    }
    file.handle.reset();
    if (readOnly) {
        SetAttributesThrough(keeper.get(), attributes);
        keeper.reset();
    }
    if (StillPresent(folder, entry.name, entry.nameLength, entry.identity))
        return FileResult::CannotDelete;
    return FileResult::Erased;
}

// NTFS keeps a compressed file in compression units of sixteen clusters, each stored in as
// few clusters as its compressed form needs. Chaotic data does not compress: a unit rewritten
// in place needs all of its clusters, which the file system allocates as it sees fit, and
// nothing makes it write over the clusters the compressed form lay in. So a compressed file
// is decompressed before its passes (FSCTL_SET_COMPRESSION with COMPRESSION_FORMAT_NONE,
// MS-FSA 2.1.5.10.30; the change is complete when the call returns), and the passes then
// rewrite the clusters the decompressed data occupies. Clusters that the compressed form
// occupied and the decompression let go are reached only by a free-space clean of the drive.
// A file that cannot be decompressed is left as it was found: overwriting it compressed would
// report as erased data that may lie untouched.
// The listing's attributes count as well as the handle's: Wine shows neither bit, so a test
// gives them through the listed entry.
//
// A sparse file needs nothing of the sort: its holes have no clusters and hold nothing, its
// allocated ranges are rewritten in place as any file's are. A pass writing into a hole makes
// the file system allocate clusters for chaotic data only; a sparse file larger than the free
// space therefore ends with FileResult::WriteIncomplete and stays under its name.
bool DecompressIfCompressed(HANDLE data, uint32_t listedAttributes)
{
    uint32_t attributes = listedAttributes;
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (GetFileInformationByHandleEx(data, FileAttributeTagInfo, &tag, sizeof tag))
        attributes |= tag.FileAttributes;
    if (!(attributes & FILE_ATTRIBUTE_COMPRESSED))
        return true;
    USHORT none = COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    return g_overwriterSystem.deviceIoControl(data, FSCTL_SET_COMPRESSION, &none, sizeof none, nullptr, 0, &returned,
                                              nullptr) != 0;
}

FileResult EraseFileOnce(HANDLE folder, const ListedEntry* entry, const wchar_t* display, ProgressView& view,
                         DeviceKind device);

}  // namespace

OverwriterSystem g_overwriterSystem = {FlushFileBuffers, DeviceIoControl, NtQueryInformationFile, NtCreateFile};

int AutoPassCount(uint64_t size)
{
    if (size < 1024)
        return 5;
    if (size < 5120)
        return 3;
    return 1;
}

int PassCountFor(uint64_t size, DeviceKind device)
{
    const int32_t setting = PassCountSetting;
    if (setting >= 1 && setting <= 5)
        return setting;
    return IsFlash(device) ? 1 : AutoPassCount(size);
}

FileResult EraseFileEntry(HANDLE folder, const ListedEntry* entry, const wchar_t* display, ProgressView& view,
                          DeviceKind device)
{
    const FileResult result = EraseFileOnce(folder, entry, display, view, device);
    if (g_engineTestHooks.fileDone)
        g_engineTestHooks.fileDone(g_engineTestHooks.context, display, result);
    return result;
}

FileResult EraseFile(const wchar_t* path, ProgressView& view, DeviceKind device)
{
    SelectedPath selected;
    UniqueHandle folder;
    wchar_t name[kPathCapacity];
    ListedEntry entry;
    if (std::wcslen(path) < kPathCapacity && ResolveSelectedPath(path, selected) && !selected.root &&
        OpenFolderByPath(selected.parentNt, folder) &&
        FindEntry(folder.get(), selected.name, selected.nameLength, name, kPathCapacity, entry))
        return EraseFileEntry(folder.get(), &entry, path, view, device);
    return EraseFileEntry(nullptr, nullptr, path, view, device);
}

namespace {

FileResult EraseFileOnce(HANDLE folder, const ListedEntry* entry, const wchar_t* display, ProgressView& view,
                         DeviceKind device)
{
    ShowPath(view, display);
    ReseedFromClock();
    if (!folder || !entry || (entry->identity.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FileResult::CannotOpen;

    // A link, or a second name of data that also lives elsewhere, goes as a name alone: what
    // it stands for lies, at least in part, outside what was chosen.
    if (IsLinkEntry(entry->identity)) {
        if (!DeleteLinkAt(folder, entry->name, entry->nameLength, entry->identity))
            return FileResult::CannotDelete;
        PlayEraseSound();
        return FileResult::Erased;
    }

    NotifyEntryOpening(display, false);
    HeldItem file;
    uint32_t links = 1;
    if (!OpenListed(folder, entry->name, entry->nameLength, entry->identity,
                    FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, file, &links))
        return FileResult::CannotOpen;
    if (links > 1) {
        const FileResult removed = RemoveThisNameOnly(folder, file, *entry);
        if (removed != FileResult::Erased)
            return removed;
        PlayEraseSound();
        return FileResult::Erased;
    }

    const DWORD attributes = entry->identity.attributes;
    bool clearedReadOnly = false;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        clearedReadOnly = SetAttributesThrough(file.handle.get(), attributes & ~FILE_ATTRIBUTE_READONLY).Succeeded();
    // A file that cannot be erased is left as it was found; once its overwrite has begun it
    // is no longer as it was found, and stays as it is. Declared before the data handle, the
    // guard runs after that handle is closed.
    ScopeExit restoreReadOnly([&] {
        if (clearedReadOnly)
            SetAttributesThrough(file.handle.get(), attributes);
    });

    UniqueHandle data;
    if (!Reopen(file.handle.get(), entry->identity, FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, data))
        return FileResult::CannotOpen;
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(data.get(), &fileSize))
        return FileResult::CannotOpen;
    const uint64_t size = static_cast<uint64_t>(fileSize.QuadPart);

    const ErasePlan plan{size, PassCountFor(size, device)};
    ChunkFiller filler;
    if (!filler.Start(plan))
        return FileResult::NoBuffer;
    if (!DecompressIfCompressed(data.get(), attributes))
        return FileResult::CannotOpen;
    restoreReadOnly.release();
    if (!WritePasses(data.get(), filler, plan, display, view, device)) {
        // The fill thread ends and the buffers go before the file is closed.
        filler.Stop();
        return FileResult::WriteIncomplete;
    }
    filler.Stop();
    TrimOverwritten(data.get(), device);
    data.reset();

    const FileResult deleted = DeleteOverwritten(folder, file, *entry);
    if (deleted != FileResult::Erased)
        return deleted;
    PlayEraseSound();
    return FileResult::Erased;
}

}  // namespace
