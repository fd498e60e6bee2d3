#include "HeldFolder.h"

#include <winternl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "EngineTestHooks.h"

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK ioStatus, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass, BOOLEAN singleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);

namespace {

constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr FILE_INFORMATION_CLASS kFileAttributeTagInformation = static_cast<FILE_INFORMATION_CLASS>(35);
// FileDispositionInformationEx and its flags (FILE_DISPOSITION_INFORMATION_EX, ntddk.h).
constexpr FILE_INFORMATION_CLASS kFileDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr FILE_INFORMATION_CLASS kFileIdInformation = static_cast<FILE_INFORMATION_CLASS>(59);
constexpr ULONG kListingBufferSize = 64 * 1024;
// Every open is synchronous (the handles are used with plain reads and writes) and asks for
// backup intent, as CreateFileW's backup semantics do: an administrator's backup privilege
// then opens what a folder's permissions alone would not.
constexpr ULONG kCommonOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;

bool IsFolder(const ItemIdentity& item)
{
    return (item.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReparse(const ItemIdentity& item)
{
    return (item.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

NTSTATUS CreateRelative(HANDLE folder, const wchar_t* name, size_t nameLength, ACCESS_MASK access,
                        ULONG fileAttributes, ULONG share, ULONG disposition, ULONG options, UniqueHandle& out)
{
    out.reset();
    if (nameLength * sizeof(wchar_t) > 0xFFFE)
        return STATUS_INVALID_PARAMETER;
    UNICODE_STRING unicodeName;
    unicodeName.Buffer = const_cast<wchar_t*>(name);
    unicodeName.Length = static_cast<USHORT>(nameLength * sizeof(wchar_t));
    unicodeName.MaximumLength = unicodeName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(&handle, access, &attributes, &io, nullptr, fileAttributes, share,
                                         disposition, options, nullptr, 0);
    if (NT_SUCCESS(status))
        out.reset(handle);
    return status;
}

namespace {

NTSTATUS OpenRelative(HANDLE folder, const wchar_t* name, size_t nameLength, ACCESS_MASK access, ULONG share,
                      ULONG options, UniqueHandle& out, ULONG disposition = FILE_OPEN)
{
    const NTSTATUS status = CreateRelative(folder, name, nameLength, access | SYNCHRONIZE, 0, share, disposition,
                                           options | kCommonOptions, out);
    if (NT_SUCCESS(status) && g_engineTestHooks.itemOpened)
        g_engineTestHooks.itemOpened(g_engineTestHooks.context, out.get(), access, share);
    return status;
}

// Links were filtered out before: what is opened here is a plain item, opened as itself, or
// a reparse point of another kind, opened through its filter as what it stands for.
ULONG OptionsFor(const ItemIdentity& listed)
{
    ULONG options = IsFolder(listed) ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE;
    if (!IsReparse(listed))
        options |= FILE_OPEN_REPARSE_POINT;
    return options;
}

// Which object a handle stands for: its volume and its number there. FileIdInformation gives
// both, with the 128-bit numbers of ReFS, from Windows 8 on ([MS-FSCC] 2.4.52,
// FILE_ID_INFORMATION); before that, the 64-bit number and the volume's serial number.
struct ObjectKey {
    uint64_t volume;
    unsigned char id[16];
};

bool FullKeyOf(HANDLE item, ObjectKey& out)
{
    // FILE_ID_INFORMATION; the headers declare it for Windows 8 builds only.
    struct {
        ULONGLONG volumeSerialNumber;
        unsigned char fileId[16];
    } full;
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(NtQueryInformationFile(item, &io, &full, sizeof full, kFileIdInformation)))
        return false;
    out.volume = full.volumeSerialNumber;
    std::memcpy(out.id, full.fileId, sizeof out.id);
    return true;
}

bool ShortKeyOf(HANDLE item, ObjectKey& out)
{
    IO_STATUS_BLOCK io;
    FILE_INTERNAL_INFORMATION internal;
    // The label does not matter; a buffer too small for it still gets the serial number.
    union {
        FILE_FS_VOLUME_INFORMATION info;
        unsigned char space[sizeof(FILE_FS_VOLUME_INFORMATION) + 64 * sizeof(wchar_t)];
    } volume;
    if (!NT_SUCCESS(NtQueryInformationFile(item, &io, &internal, sizeof internal, FileInternalInformation)))
        return false;
    const NTSTATUS status = NtQueryVolumeInformationFile(item, &io, &volume, sizeof volume, FileFsVolumeInformation);
    if (!NT_SUCCESS(status) && status != kBufferOverflow)
        return false;
    out.volume = volume.info.VolumeSerialNumber;
    std::memset(out.id, 0, sizeof out.id);
    std::memcpy(out.id, &internal.IndexNumber.QuadPart, sizeof internal.IndexNumber.QuadPart);
    return true;
}

// Whether two handles stand for one object; false when either cannot tell.
bool SameObject(HANDLE first, HANDLE second)
{
    ObjectKey a, b;
    if (!(FullKeyOf(first, a) && FullKeyOf(second, b)) && !(ShortKeyOf(first, a) && ShortKeyOf(second, b)))
        return false;
    return a.volume == b.volume && std::memcmp(a.id, b.id, sizeof a.id) == 0;
}

// The item's name as its own handle reports it, from the root of its volume; false when it
// cannot be had. buffer holds kNameCapacity characters.
constexpr ULONG kNameCapacity = 32768;

bool NameOf(HANDLE item, FILE_NAME_INFORMATION* buffer)
{
    IO_STATUS_BLOCK io;
    const ULONG size = offsetof(FILE_NAME_INFORMATION, FileName) + kNameCapacity * sizeof(wchar_t);
    return NT_SUCCESS(NtQueryInformationFile(item, &io, buffer, size, FileNameInformation));
}

// Longer components exist on no file system the walk meets.
constexpr size_t kComponentLimit = 256;

size_t WithoutEndings(const wchar_t* name, size_t length)
{
    while (length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' '))
        --length;
    return length;
}

// Wine reports a path as Win32 would canonicalize it: one dot that ends a component inside
// the path is dropped, and every dot and space that ends its last component (measured: a file
// "f.txt. " in "x.. " in "sub " in "dir." is reported as "dir\sub \x.. \f.txt"). Such a path
// may then open a neighbour, or nothing. This follows it from the volume's root trying, for
// each component inside it, the name as reported and then with the dropped dot, and at its
// end every entry that differs from the reported name only in its ending, until one of them is
// the item itself. The search is bounded: it gives up after kLossyOpens opens beyond one a
// component.
constexpr int kLossyOpens = 64;

struct LossyStep {
    UniqueHandle folder;    // the folder this step looks in
    const wchar_t* at;      // where the step's component begins in the path
    int variant;            // 0: as reported, 1: with a dot after it
};

bool EndMatchesItem(HANDLE folder, const wchar_t* name, size_t length, HANDLE item, int& opens)
{
    UniqueHandle listingHandle;
    if (!NT_SUCCESS(OpenRelative(folder, L"", 0, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                 FILE_SHARE_DELETE, FILE_DIRECTORY_FILE, listingHandle)))
        return false;
    FolderListing listing;
    if (!listing.Start(listingHandle.get()))
        return false;
    ListedEntry entry;
    while (listing.Next(entry)) {
        if (WithoutEndings(entry.name, entry.nameLength) != length || std::wmemcmp(entry.name, name, length) != 0)
            continue;
        if (--opens < 0)
            return false;
        UniqueHandle candidate;
        if (NT_SUCCESS(OpenRelative(folder, entry.name, entry.nameLength, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN_REPARSE_POINT,
                                    candidate)) &&
            SameObject(item, candidate.get()))
            return true;
    }
    return false;
}

bool LossyPathLeadsTo(HANDLE item, const wchar_t* device, size_t deviceLength, const wchar_t* path, size_t pathLength)
{
    const wchar_t* end = path + pathLength;
    size_t components = 0;
    for (const wchar_t* at = path; at < end; ++at)
        if (*at != L'\\' && (at == path || at[-1] == L'\\'))
            ++components;
    if (components == 0)
        return false;
    LossyStep* steps = new (std::nothrow) LossyStep[components];
    if (!steps)
        return false;
    ScopeExit freeSteps([&] { delete[] steps; });
    // The volume's root: the device part of the object's name, and a backslash.
    UniqueMalloc<wchar_t> root(static_cast<wchar_t*>(std::malloc((deviceLength + 1) * sizeof(wchar_t))));
    if (!root.get())
        return false;
    std::wmemcpy(root.get(), device, deviceLength);
    root.get()[deviceLength] = L'\\';
    if (!NT_SUCCESS(OpenRelative(nullptr, root.get(), deviceLength + 1, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_DIRECTORY_FILE,
                                 steps[0].folder)))
        return false;
    steps[0].at = path;
    steps[0].variant = 0;
    // Every component opened once, and kLossyOpens more for the spellings tried besides.
    int opens = static_cast<int>(components < 4096 ? components : 4096) + kLossyOpens;
    size_t depth = 0;
    wchar_t name[kComponentLimit + 1];
    for (;;) {
        LossyStep& step = steps[depth];
        const wchar_t* start = step.at;
        while (start < end && *start == L'\\')
            ++start;
        const wchar_t* stop = start;
        while (stop < end && *stop != L'\\')
            ++stop;
        const size_t length = static_cast<size_t>(stop - start);
        bool advanced = false;
        if (depth + 1 == components) {
            if (EndMatchesItem(step.folder.get(), start, length, item, opens))
                return true;
        } else if (length < kComponentLimit) {
            while (!advanced && step.variant < 2 && opens-- > 0) {
                std::wmemcpy(name, start, length);
                name[length] = L'.';
                const size_t tried = length + static_cast<size_t>(step.variant++);
                LossyStep& next = steps[depth + 1];
                if (NT_SUCCESS(OpenRelative(step.folder.get(), name, tried, FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            FILE_DIRECTORY_FILE, next.folder))) {
                    next.at = stop;
                    next.variant = 0;
                    advanced = true;
                }
            }
        }
        if (advanced) {
            ++depth;
            continue;
        }
        // Back to the last step with a variant left to try.
        do {
            steps[depth].folder.reset();
            if (depth == 0)
                return false;
            --depth;
        } while (steps[depth].variant >= 2);
        if (opens <= 0)
            return false;
    }
}

// Whether the path recorded for an open item, opened afresh, still leads to that very item.
// Windows renames and deletes through the handle, whatever has become of the names above it.
// Wine carries out a rename, a deletion and a folder's removal through the Unix path it
// recorded when the handle was opened (and moves it along with its own renames): once another
// Linux process has swapped a folder on that path, the operation lands on whatever now bears
// the name, outside the selection. The handle reports that path (FileNameInformation, from
// the volume's root; the object's name has the volume in front), so it is opened as it
// stands, without following a link at its end, and compared with the handle; where the
// report lost the endings of names, the names it may stand for are tried. This narrows Wine's
// window to the moment between the check and the operation; it cannot close it.
bool RecordedPathLeadsTo(HANDLE item)
{
    const ULONG size = sizeof(OBJECT_NAME_INFORMATION) + kNameCapacity * sizeof(wchar_t);
    UniqueMalloc<OBJECT_NAME_INFORMATION> object(static_cast<OBJECT_NAME_INFORMATION*>(std::malloc(size)));
    const size_t fileSize = offsetof(FILE_NAME_INFORMATION, FileName) + kNameCapacity * sizeof(wchar_t);
    UniqueMalloc<FILE_NAME_INFORMATION> file(static_cast<FILE_NAME_INFORMATION*>(std::malloc(fileSize)));
    ULONG returned = 0;
    if (!object.get() || !file.get() ||
        !NT_SUCCESS(NtQueryObject(item, ObjectNameInformation, object.get(), size, &returned)) ||
        !object.get()->Name.Buffer || !NameOf(item, file.get()))
        return false;
    const wchar_t* full = object.get()->Name.Buffer;
    const size_t fullLength = object.get()->Name.Length / sizeof(wchar_t);
    UniqueHandle fresh;
    if (NT_SUCCESS(OpenRelative(nullptr, full, fullLength, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN_REPARSE_POINT,
                                fresh)) &&
        SameObject(item, fresh.get()))
        return true;
    // The object's name ends with the path from the volume's root; what comes before is the volume.
    const size_t pathLength = file.get()->FileNameLength / sizeof(wchar_t);
    if (pathLength == 0 || pathLength > fullLength ||
        std::wmemcmp(full + fullLength - pathLength, file.get()->FileName, pathLength) != 0)
        return false;
    return LossyPathLeadsTo(item, full, fullLength - pathLength, file.get()->FileName, pathLength);
}

// Whether candidate, a folder, holds the item under a name that differs from name only in the
// dots and spaces that end it (or in case): one listing of those names, each opened and
// compared with the item.
bool FolderHoldsItem(HANDLE candidate, const wchar_t* name, size_t nameLength, HANDLE item)
{
    if (nameLength == 0 || nameLength + 1 > kComponentLimit)
        return false;
    wchar_t mask[kComponentLimit + 1];
    std::wmemcpy(mask, name, nameLength);
    mask[nameLength] = L'*';
    UniqueHandle listingHandle;
    if (!NT_SUCCESS(OpenRelative(candidate, L"", 0, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                 FILE_SHARE_DELETE, FILE_DIRECTORY_FILE, listingHandle)))
        return true;  // cannot tell: counted as holding it
    FolderListing listing;
    if (!listing.Start(listingHandle.get(), mask, nameLength + 1))
        return true;
    ListedEntry entry;
    while (listing.Next(entry)) {
        if (WithoutEndings(entry.name, entry.nameLength) == nameLength &&
            CompareStringOrdinal(entry.name, static_cast<int>(nameLength), name, static_cast<int>(nameLength), TRUE) ==
                CSTR_EQUAL) {
            UniqueHandle opened;
            if (NT_SUCCESS(OpenRelative(candidate, entry.name, entry.nameLength, FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, opened)) &&
                SameObject(item, opened.get()))
                return true;
        }
    }
    return !listing.Ended();  // a listing that failed partway cannot tell: counted as holding it
}

// Whether the opened item lies directly inside the held folder, under the listed name. Wine
// shows a Unix link to a file as that file, even to the listing, and opens what it points at;
// the handle then reports the target's path, which gives the link away. The names are compared
// exactly, never by the rules of a file system that may not be the one underneath: on Linux
// "sel", "SEL", "sel." and "sel " are four folders, and Wine reports every file system as one
// that ignores case (FileFsAttributeInformation without FILE_CASE_SENSITIVE_SEARCH, and no
// FileCaseSensitiveInformation at all). Instead the file system itself decides, by identity:
//  - the item's own last component is the listed name, or (Wine) that name without the dots
//    and spaces that end it;
//  - the folder part of the item's path leads to the held folder. Wine reports that part with
//    one dot dropped from the end of each component, so "...\sel" may stand for "sel" or for
//    "sel.": of the two, the one that is not the held folder must not hold the item. A path
//    whose folder part leads to the held folder in neither spelling is followed with every
//    dropped dot tried (bounded), and accepted only if it leads there.
// What stays beyond reach under Wine: a twin of a folder further up whose name differs only
// in one ending dot, since Wine reports both alike and the walk holds only the folder itself.
bool NamedInsideFolder(HANDLE folder, HANDLE item, const wchar_t* listedName, size_t listedLength)
{
    const ULONG size = sizeof(OBJECT_NAME_INFORMATION) + kNameCapacity * sizeof(wchar_t);
    UniqueMalloc<OBJECT_NAME_INFORMATION> object(static_cast<OBJECT_NAME_INFORMATION*>(std::malloc(size)));
    const size_t fileSize = offsetof(FILE_NAME_INFORMATION, FileName) + kNameCapacity * sizeof(wchar_t);
    UniqueMalloc<FILE_NAME_INFORMATION> file(static_cast<FILE_NAME_INFORMATION*>(std::malloc(fileSize)));
    ULONG returned = 0;
    if (!object.get() || !file.get() ||
        !NT_SUCCESS(NtQueryObject(item, ObjectNameInformation, object.get(), size - sizeof(wchar_t), &returned)) ||
        !object.get()->Name.Buffer || !NameOf(item, file.get()))
        return false;
    wchar_t* full = object.get()->Name.Buffer;
    const size_t fullLength = object.get()->Name.Length / sizeof(wchar_t);
    const size_t pathLength = file.get()->FileNameLength / sizeof(wchar_t);
    if (pathLength == 0 || pathLength > fullLength ||
        std::wmemcmp(full + fullLength - pathLength, file.get()->FileName, pathLength) != 0)
        return false;
    const size_t deviceLength = fullLength - pathLength;
    // The last component: the item's own name.
    size_t parentLength = fullLength;
    while (parentLength > deviceLength && full[parentLength - 1] != L'\\')
        --parentLength;
    const wchar_t* own = full + parentLength;
    const size_t ownLength = fullLength - parentLength;
    const bool sameName = (ownLength == listedLength && std::wmemcmp(own, listedName, ownLength) == 0) ||
                          (ownLength == WithoutEndings(listedName, listedLength) && ownLength < listedLength &&
                           std::wmemcmp(own, listedName, ownLength) == 0);
    if (!sameName || parentLength <= deviceLength)
        return false;
    // Without the backslash before the item's name, unless the folder is the volume's root.
    const bool root = parentLength == deviceLength + 1;
    if (!root)
        --parentLength;
    // The folder part as reported, and with the dot Wine may have dropped: written in place
    // over the backslash.
    bool heldFound = false;
    for (int variant = 0; variant < (root ? 1 : 2); ++variant) {
        const wchar_t kept = full[parentLength];
        if (variant == 1)
            full[parentLength] = L'.';
        UniqueHandle candidate;
        const NTSTATUS status =
            OpenRelative(nullptr, full, parentLength + static_cast<size_t>(variant), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_DIRECTORY_FILE, candidate);
        full[parentLength] = kept;
        if (!NT_SUCCESS(status))
            continue;
        if (SameObject(folder, candidate.get()))
            heldFound = true;
        else if (FolderHoldsItem(candidate.get(), own, ownLength, item))
            return false;  // the item lies in another folder of (nearly) that name
    }
    if (heldFound)
        return true;
    return !root && LossyPathLeadsTo(folder, full, deviceLength, full + deviceLength, parentLength - deviceLength);
}

}  // namespace

bool IsLinkEntry(const ItemIdentity& listed)
{
    return IsReparse(listed) && (listed.reparseTag == 0 || IsReparseTagNameSurrogate(listed.reparseTag));
}

bool StillTheListedItem(HANDLE item, const ItemIdentity& listed, uint32_t* links)
{
    IO_STATUS_BLOCK io;
    FILE_ATTRIBUTE_TAG_INFORMATION tag;
    FILE_INTERNAL_INFORMATION internal;
    FILE_STANDARD_INFORMATION standard;
    if (!NT_SUCCESS(NtQueryInformationFile(item, &io, &tag, sizeof tag, kFileAttributeTagInformation)) ||
        !NT_SUCCESS(NtQueryInformationFile(item, &io, &internal, sizeof internal, FileInternalInformation)) ||
        !NT_SUCCESS(NtQueryInformationFile(item, &io, &standard, sizeof standard, FileStandardInformation)))
        return false;
    if (links)
        *links = standard.NumberOfLinks;
    if (((tag.FileAttributes ^ listed.attributes) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return false;
    if (IsReparse(listed) && listed.reparseTag != 0 && tag.ReparseTag != listed.reparseTag)
        return false;
    // Some file systems list no numbers; there the kind and the tag are all there is to compare.
    return listed.id == 0 || static_cast<uint64_t>(internal.IndexNumber.QuadPart) == listed.id;
}

HeldResult OpenListed(HANDLE folder, const wchar_t* name, size_t nameLength, const ItemIdentity& listed,
                      ACCESS_MASK access, HeldItem& out, uint32_t* links)
{
    out.canDelete = false;
    const ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const ULONG options = OptionsFor(listed);
    // A folder is held without DELETE, and opened with it only to be removed (the caller asks
    // for it then, after letting go of its hold). On Windows every rename inside a folder
    // first opens that folder as the target's parent, for writing ("Set File Information
    // Processing", Windows driver docs, file systems: the I/O manager opens the parent of the
    // target name for FileRenameInformation), and that open shares reading and writing but
    // not deletion: by the sharing check of MS-FSA 2.1.5.1.2.2 ("Algorithm to Check Sharing
    // Access to an Existing Stream or Directory") it fails with STATUS_SHARING_VIOLATION while
    // any open of the folder holds DELETE, however that open shares, and while one holding
    // data access does not share reading and writing. The SMB2 conformance suite checks the
    // same on Windows (smb2.rename: share_delete_and_delete_access and
    // no_share_delete_but_delete_access fail, share_delete_no_delete_access succeeds,
    // no_share_delete_no_delete_access fails). A hold with DELETE would keep every name in the
    // folder from being scrubbed. Without delete sharing the hold still keeps others from
    // moving or deleting the folder: they need DELETE for that.
    const ACCESS_MASK wanted = IsFolder(listed) ? access : access | DELETE;
    NTSTATUS status = OpenRelative(folder, name, nameLength, wanted, share, options, out.handle);
    if (NT_SUCCESS(status)) {
        out.canDelete = (wanted & DELETE) != 0;
    } else if (status == kSharingViolation || status == kAccessDenied) {
        // Someone else holds it without sharing deletion, or it may not be deleted: it is
        // still worked on, and deletion asked for again (through this handle) when it is due,
        // so this handle shares deletion with that later one.
        status = OpenRelative(folder, name, nameLength, access, share | FILE_SHARE_DELETE, options, out.handle);
        out.canDelete = NT_SUCCESS(status) && (access & DELETE) != 0;
    }
    if (!NT_SUCCESS(status))
        return HeldResult::Answered(status);
    const HeldRefusal refusal = !StillTheListedItem(out.handle.get(), listed, links) ? HeldRefusal::NotListedItem
                                : folder && !NamedInsideFolder(folder, out.handle.get(), name, nameLength)
                                    ? HeldRefusal::NotInFolder
                                    : HeldRefusal::None;
    if (refusal != HeldRefusal::None) {
        out.handle.reset();
        out.canDelete = false;
    }
    return HeldResult::Refused(refusal);
}

// An empty name relative to an item's own handle opens that very item again on Windows. Wine
// resolves it through the Unix path it recorded when the item was first opened: once another
// Linux process has swapped a folder on that path, the new handle is whatever now bears the
// name, outside the selection. So a reopened handle is handed back only when it stands for
// the object already held (and, for an item, still shows what the listing said).
HeldResult Reopen(HANDLE item, const ItemIdentity& listed, ACCESS_MASK access, UniqueHandle& out)
{
    const NTSTATUS status = OpenRelative(item, L"", 0, access | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OptionsFor(listed), out);
    if (!NT_SUCCESS(status))
        return HeldResult::Answered(status);
    if (!StillTheListedItem(out.get(), listed, nullptr) || !SameObject(item, out.get())) {
        out.reset();
        return HeldResult::Refused(HeldRefusal::NotListedItem);
    }
    return HeldResult::Done();
}

HeldResult ReopenFolder(HANDLE folder, ACCESS_MASK access, UniqueHandle& out)
{
    const NTSTATUS status = OpenRelative(folder, L"", 0, access | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_DIRECTORY_FILE, out);
    if (!NT_SUCCESS(status))
        return HeldResult::Answered(status);
    if (!SameObject(folder, out.get())) {
        out.reset();
        return HeldResult::Refused(HeldRefusal::NotListedItem);
    }
    return HeldResult::Done();
}

HeldResult SetAttributesThrough(HANDLE item, uint32_t attributes)
{
    FILE_BASIC_INFORMATION basic;
    std::memset(&basic, 0, sizeof basic);  // zero times are left as they are
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    IO_STATUS_BLOCK io;
    return HeldResult::Answered(NtSetInformationFile(item, &io, &basic, sizeof basic, FileBasicInformation));
}

HeldResult RenameInside(HANDLE item, HANDLE folder, const wchar_t* name)
{
    return RenameInsideAs(item, folder, name, std::wcslen(name));
}

HeldResult RenameInsideAs(HANDLE item, HANDLE folder, const wchar_t* name, size_t nameLength)
{
    const size_t nameBytes = nameLength * sizeof(wchar_t);
    // Never less than the whole structure, whose FileName already holds one character (and
    // padding): the system checks the length against the structure's size before it reads
    // the name, and a one-character name measured from FileName's offset falls short of it
    // (22 bytes of 24 on x86_64, 14 of 16 on x86; Wine answers 0xC00000F1).
    size_t size = offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes;
    if (size < sizeof(FILE_RENAME_INFORMATION))
        size = sizeof(FILE_RENAME_INFORMATION);
    UniqueMalloc<FILE_RENAME_INFORMATION> rename(
        static_cast<FILE_RENAME_INFORMATION*>(std::calloc(1, size + sizeof(wchar_t))));
    if (!rename.get())
        return HeldResult::Refused(HeldRefusal::NoMemory);
    rename.get()->ReplaceIfExists = FALSE;
    rename.get()->RootDirectory = folder;
    rename.get()->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename.get()->FileName, name, nameBytes);
    // The rename's source is the item's recorded path, its target the folder's.
    if (!RecordedPathLeadsTo(item) || (folder && !RecordedPathLeadsTo(folder)))
        return HeldResult::Refused(HeldRefusal::PathMoved);
    if (g_engineTestHooks.renaming)
        g_engineTestHooks.renaming(g_engineTestHooks.context, item, folder);
    IO_STATUS_BLOCK io;
    // The native call, not SetFileInformationByHandle: Wine refuses a rename relative to a
    // folder handle through the kernel32 form (error 87), while both forms work on Windows.
    return HeldResult::Answered(
        NtSetInformationFile(item, &io, rename.get(), static_cast<ULONG>(size), FileRenameInformation));
}

// The plain disposition (MS-FSA 2.1.5.15.3 FileDispositionInformation, 2.1.5.14.3 in earlier
// editions) deletes the name only
// when the last handle to the file closes: a program that holds the file open sharing
// deletion (an indexer, a virus scanner) keeps the name listed until it lets go, and the
// folder cannot be removed meanwhile. Since Windows 10 1709 the disposition can ask for a
// POSIX-style deletion instead (FileDispositionInformationEx, FILE_DISPOSITION_INFORMATION_EX
// in the driver documentation: with FILE_DISPOSITION_POSIX_SEMANTICS the name leaves the
// folder as soon as this handle closes, while the other holder keeps reaching the data until
// its own handle closes). Older systems do not know the class (STATUS_INVALID_INFO_CLASS;
// Wine 8 answers STATUS_NOT_IMPLEMENTED), and file systems without POSIX deletion, such as
// FAT, refuse it (STATUS_INVALID_PARAMETER): the plain disposition follows whatever the
// refusal, which asks nothing more of the file system than before. Where both are refused
// (a read-only file, a folder that is not empty), both refuse for the same reason.
HeldResult MarkForDeletion(HANDLE item)
{
    if (!RecordedPathLeadsTo(item))
        return HeldResult::Refused(HeldRefusal::PathMoved);
    IO_STATUS_BLOCK io;
    ULONG flags = kDispositionDelete | kDispositionPosixSemantics;
    if (NT_SUCCESS(g_deletionSystem.setInformationFile(item, &io, &flags, sizeof flags, kFileDispositionInformationEx)))
        return HeldResult::Done();
    FILE_DISPOSITION_INFORMATION disposition;
    disposition.DoDeleteFile = TRUE;
    return HeldResult::Answered(
        g_deletionSystem.setInformationFile(item, &io, &disposition, sizeof disposition, FileDispositionInformation));
}

bool StillPresent(HANDLE folder, const wchar_t* name, size_t nameLength, const ItemIdentity& listed)
{
    UniqueHandle again;
    const NTSTATUS status =
        OpenRelative(folder, name, nameLength, FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN_REPARSE_POINT, again);
    if (!NT_SUCCESS(status))
        return false;  // gone, or going once another holder lets go
    IO_STATUS_BLOCK io;
    FILE_INTERNAL_INFORMATION internal;
    FILE_STANDARD_INFORMATION standard;
    if (!NT_SUCCESS(NtQueryInformationFile(again.get(), &io, &internal, sizeof internal, FileInternalInformation)) ||
        !NT_SUCCESS(NtQueryInformationFile(again.get(), &io, &standard, sizeof standard, FileStandardInformation)))
        return true;
    // Still listed while someone else holds it open, but going when they let go.
    if (standard.DeletePending)
        return false;
    if (listed.id != 0 && static_cast<uint64_t>(internal.IndexNumber.QuadPart) != listed.id)
        return false;
    // The same item, and not shown as going. Windows refuses every open of an item whose
    // deletion is pending (STATUS_DELETE_PENDING), so there the open above has already
    // answered; Wine opens it and shows no pending deletion. A deletion that was accepted
    // waits only for the other holders to let go (it happens at the last close), so the
    // question is asked the other way round: an open that shares nothing fails with a sharing
    // violation while another program holds the item open. It asks to read, since an open
    // for attributes alone takes no part in the share check (MS-FSA 2.1.5.1.2.2).
    again.reset();
    UniqueHandle alone;
    return OpenRelative(folder, name, nameLength, FILE_READ_DATA | FILE_READ_ATTRIBUTES, 0, FILE_OPEN_REPARSE_POINT,
                        alone) != kSharingViolation;
}

HeldResult DeleteLinkAt(HANDLE folder, const wchar_t* name, size_t nameLength, const ItemIdentity& listed)
{
    UniqueHandle link;
    const ULONG options = FILE_OPEN_REPARSE_POINT | (IsFolder(listed) ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
    const NTSTATUS status = OpenRelative(folder, name, nameLength, DELETE | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, options, link);
    if (!NT_SUCCESS(status))
        return HeldResult::Answered(status);
    // Wine, for one, opens a Unix symbolic link's target even when asked for the link: the
    // handle then shows no reparse point, and nothing is deleted through it.
    if (!StillTheListedItem(link.get(), listed, nullptr))
        return HeldResult::Refused(HeldRefusal::NotListedItem);
    const HeldResult marked = MarkForDeletion(link.get());
    if (!marked)
        return marked;
    link.reset();
    if (StillPresent(folder, name, nameLength, listed))
        return HeldResult::Refused(HeldRefusal::StillPresent);
    return HeldResult::Done();
}

HeldResult OpenFolderByPath(const wchar_t* ntPath, UniqueHandle& out)
{
    return HeldResult::Answered(OpenRelative(nullptr, ntPath, std::wcslen(ntPath),
                                             FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_DIRECTORY_FILE, out));
}

HeldResult FindEntry(HANDLE folder, const wchar_t* name, size_t nameLength, wchar_t* nameCopy, size_t capacity,
                     ListedEntry& out)
{
    if (nameLength == 0)
        return HeldResult::Refused(HeldRefusal::NotListed);
    if (nameLength >= capacity)
        return HeldResult::Refused(HeldRefusal::NameTooLong);
    // A listing of its own: the name given to the first query of a handle is the one it keeps.
    UniqueHandle listingHandle;
    const HeldResult reopened = ReopenFolder(folder, FILE_LIST_DIRECTORY, listingHandle);
    if (!reopened)
        return reopened;
    FolderListing listing;
    if (!listing.Start(listingHandle.get(), name, nameLength))
        return HeldResult::Refused(HeldRefusal::CannotList);
    bool found = false;
    ListedEntry entry;
    while (listing.Next(entry)) {
        // The listing may give more than the one name asked for: only the name itself
        // counts, spelled exactly or, failing that, differing in case alone.
        if (entry.nameLength != nameLength)
            continue;
        const bool same = std::wmemcmp(entry.name, name, nameLength) == 0;
        if (same || CompareStringOrdinal(entry.name, static_cast<int>(nameLength), name, static_cast<int>(nameLength),
                                         TRUE) == CSTR_EQUAL) {
            std::wmemcpy(nameCopy, entry.name, nameLength);
            nameCopy[nameLength] = L'\0';
            out.name = nameCopy;
            out.nameLength = nameLength;
            out.identity = entry.identity;
            found = true;
            if (same)
                break;
        }
    }
    return found ? HeldResult::Done() : HeldResult::Refused(HeldRefusal::NotListed);
}

bool FolderListing::Start(HANDLE folder, const wchar_t* mask, size_t maskLength)
{
    m_folder = folder;
    m_mask = mask;
    m_maskLength = maskLength;
    m_buffer.reset(static_cast<unsigned char*>(std::malloc(kListingBufferSize)));
    if (!m_buffer)
        return false;
    return Fetch(true) || m_ended;
}

bool FolderListing::Fetch(bool restart)
{
    m_current = nullptr;
    UNICODE_STRING mask;
    mask.Buffer = const_cast<wchar_t*>(m_mask);
    mask.Length = static_cast<USHORT>(m_maskLength * sizeof(wchar_t));
    mask.MaximumLength = mask.Length;
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtQueryDirectoryFile(m_folder, nullptr, nullptr, nullptr, &io, m_buffer.get(),
                                                 kListingBufferSize, FileIdBothDirectoryInformation, FALSE,
                                                 restart && m_mask ? &mask : nullptr, restart ? TRUE : FALSE);
    if (status == kNoMoreFiles || (restart && status == kNoSuchFile)) {
        m_ended = true;  // nothing (more) in it; a first query may say "no such file" for an empty folder
        return false;
    }
    if (!NT_SUCCESS(status) || io.Information == 0)
        return false;
    m_current = m_buffer.get();
    return true;
}

bool FolderListing::Next(ListedEntry& entry)
{
    if (!m_current && (m_ended || !Fetch(false)))
        return false;
    const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(m_current);
    entry.name = info->FileName;
    entry.nameLength = info->FileNameLength / sizeof(wchar_t);
    entry.identity.id = static_cast<uint64_t>(info->FileId.QuadPart);
    entry.identity.attributes = info->FileAttributes;
    // For a reparse point the listing gives the tag where extended attributes would go.
    entry.identity.reparseTag = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info->EaSize : 0;
    m_current = info->NextEntryOffset ? m_current + info->NextEntryOffset : nullptr;
    return true;
}

bool FolderIsEmpty(HANDLE folder)
{
    UniqueHandle listingHandle;
    if (!ReopenFolder(folder, FILE_LIST_DIRECTORY, listingHandle))
        return false;
    FolderListing listing;
    if (!listing.Start(listingHandle.get()))
        return false;
    ListedEntry entry;
    while (listing.Next(entry)) {
        const bool dot = (entry.nameLength == 1 && entry.name[0] == L'.') ||
                         (entry.nameLength == 2 && entry.name[0] == L'.' && entry.name[1] == L'.');
        if (!dot)
            return false;
    }
    return true;
}

bool CreateInside(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out)
{
    return NT_SUCCESS(OpenRelative(folder, name, nameLength, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | DELETE, 0,
                                   FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, out, FILE_CREATE));
}

DeletionSystem g_deletionSystem = {NtSetInformationFile};
