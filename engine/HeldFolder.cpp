#include "HeldFolder.h"

#include <winternl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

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
constexpr FILE_INFORMATION_CLASS kFileAttributeTagInformation = static_cast<FILE_INFORMATION_CLASS>(35);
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

NTSTATUS OpenRelative(HANDLE folder, const wchar_t* name, size_t nameLength, ACCESS_MASK access, ULONG share,
                      ULONG options, UniqueHandle& out, ULONG disposition = FILE_OPEN)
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
    const NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, disposition,
                                         options | kCommonOptions, nullptr, 0);
    if (NT_SUCCESS(status)) {
        out.reset(handle);
        if (g_engineTestHooks.itemOpened)
            g_engineTestHooks.itemOpened(g_engineTestHooks.context, handle, access, share);
    }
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

// The item's name as its own handle reports it, from the root of its volume; false when it
// cannot be had. buffer holds kNameCapacity characters.
constexpr ULONG kNameCapacity = 32768;

bool NameOf(HANDLE item, FILE_NAME_INFORMATION* buffer)
{
    IO_STATUS_BLOCK io;
    const ULONG size = offsetof(FILE_NAME_INFORMATION, FileName) + kNameCapacity * sizeof(wchar_t);
    return NT_SUCCESS(NtQueryInformationFile(item, &io, buffer, size, FileNameInformation));
}

// The next component of a name from the volume's root, without the dots and spaces that end
// it; false at the end.
bool NextComponent(const wchar_t*& at, const wchar_t* end, const wchar_t*& start, size_t& length)
{
    while (at < end && *at == L'\\')
        ++at;
    if (at == end)
        return false;
    start = at;
    while (at < end && *at != L'\\')
        ++at;
    length = static_cast<size_t>(at - start);
    while (length > 0 && (start[length - 1] == L'.' || start[length - 1] == L' '))
        --length;
    return true;
}

// Whether the opened item's own name places it directly inside the folder. Wine shows a Unix
// link to a file as that file, even to the listing, and opens what it points at; the handle
// then names the target, in the target's folder, which gives the link away. Components are
// compared without the dots and spaces that end them, since Wine drops those from some
// components of the names it reports and not from others.
bool NamedInsideFolder(HANDLE folder, HANDLE item)
{
    const size_t size = offsetof(FILE_NAME_INFORMATION, FileName) + kNameCapacity * sizeof(wchar_t);
    UniqueMalloc<FILE_NAME_INFORMATION> folderName(static_cast<FILE_NAME_INFORMATION*>(std::malloc(size)));
    UniqueMalloc<FILE_NAME_INFORMATION> itemName(static_cast<FILE_NAME_INFORMATION*>(std::malloc(size)));
    if (!folderName.get() || !itemName.get() || !NameOf(folder, folderName.get()) || !NameOf(item, itemName.get()))
        return false;
    const wchar_t* folderAt = folderName.get()->FileName;
    const wchar_t* folderEnd = folderAt + folderName.get()->FileNameLength / sizeof(wchar_t);
    const wchar_t* itemAt = itemName.get()->FileName;
    const wchar_t* itemEnd = itemAt + itemName.get()->FileNameLength / sizeof(wchar_t);
    const wchar_t* folderPart;
    const wchar_t* itemPart;
    size_t folderLength, itemLength;
    while (NextComponent(folderAt, folderEnd, folderPart, folderLength)) {
        if (!NextComponent(itemAt, itemEnd, itemPart, itemLength) || itemLength != folderLength ||
            (folderLength > 0 && CompareStringOrdinal(folderPart, static_cast<int>(folderLength), itemPart,
                                                      static_cast<int>(itemLength), TRUE) != CSTR_EQUAL))
            return false;
    }
    // Exactly one component more: the item's own name.
    return NextComponent(itemAt, itemEnd, itemPart, itemLength) && !NextComponent(itemAt, itemEnd, itemPart, itemLength);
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

bool OpenListed(HANDLE folder, const wchar_t* name, size_t nameLength, const ItemIdentity& listed,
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
        return false;
    if (!StillTheListedItem(out.handle.get(), listed, links) ||
        (folder && !NamedInsideFolder(folder, out.handle.get()))) {
        out.handle.reset();
        out.canDelete = false;
        return false;
    }
    return true;
}

bool Reopen(HANDLE item, const ItemIdentity& listed, ACCESS_MASK access, UniqueHandle& out)
{
    // An empty name relative to an item's own handle opens that very item again.
    return NT_SUCCESS(OpenRelative(item, L"", 0, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   OptionsFor(listed), out));
}

bool ReopenFolder(HANDLE folder, ACCESS_MASK access, UniqueHandle& out)
{
    return NT_SUCCESS(OpenRelative(folder, L"", 0, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   FILE_DIRECTORY_FILE, out));
}

bool SetAttributesThrough(HANDLE item, uint32_t attributes)
{
    FILE_BASIC_INFORMATION basic;
    std::memset(&basic, 0, sizeof basic);  // zero times are left as they are
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    IO_STATUS_BLOCK io;
    return NT_SUCCESS(NtSetInformationFile(item, &io, &basic, sizeof basic, FileBasicInformation));
}

bool RenameInside(HANDLE item, HANDLE folder, const wchar_t* name)
{
    return RenameInsideAs(item, folder, name, std::wcslen(name));
}

bool RenameInsideAs(HANDLE item, HANDLE folder, const wchar_t* name, size_t nameLength)
{
    const size_t nameBytes = nameLength * sizeof(wchar_t);
    const size_t size = offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes;
    UniqueMalloc<FILE_RENAME_INFORMATION> rename(
        static_cast<FILE_RENAME_INFORMATION*>(std::calloc(1, size + sizeof(wchar_t))));
    if (!rename.get())
        return false;
    rename.get()->ReplaceIfExists = FALSE;
    rename.get()->RootDirectory = folder;
    rename.get()->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename.get()->FileName, name, nameBytes);
    if (g_engineTestHooks.renaming)
        g_engineTestHooks.renaming(g_engineTestHooks.context, item, folder);
    IO_STATUS_BLOCK io;
    // The native call, not SetFileInformationByHandle: Wine refuses a rename relative to a
    // folder handle through the kernel32 form (error 87), while both forms work on Windows.
    return NT_SUCCESS(NtSetInformationFile(item, &io, rename.get(), static_cast<ULONG>(size), FileRenameInformation));
}

bool MarkForDeletion(HANDLE item)
{
    FILE_DISPOSITION_INFORMATION disposition;
    disposition.DoDeleteFile = TRUE;
    IO_STATUS_BLOCK io;
    return NT_SUCCESS(NtSetInformationFile(item, &io, &disposition, sizeof disposition, FileDispositionInformation));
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
    return listed.id == 0 || static_cast<uint64_t>(internal.IndexNumber.QuadPart) == listed.id;
}

bool DeleteLinkAt(HANDLE folder, const wchar_t* name, size_t nameLength, const ItemIdentity& listed)
{
    UniqueHandle link;
    const ULONG options = FILE_OPEN_REPARSE_POINT | (IsFolder(listed) ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
    if (!NT_SUCCESS(OpenRelative(folder, name, nameLength, DELETE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, options, link)))
        return false;
    // Wine, for one, opens a Unix symbolic link's target even when asked for the link: the
    // handle then shows no reparse point, and nothing is deleted through it.
    if (!StillTheListedItem(link.get(), listed, nullptr) || !MarkForDeletion(link.get()))
        return false;
    link.reset();
    return !StillPresent(folder, name, nameLength, listed);
}

bool OpenFolderByPath(const wchar_t* ntPath, UniqueHandle& out)
{
    return NT_SUCCESS(OpenRelative(nullptr, ntPath, std::wcslen(ntPath), FILE_LIST_DIRECTORY | FILE_TRAVERSE |
                                   FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_DIRECTORY_FILE, out));
}

bool FindEntry(HANDLE folder, const wchar_t* name, size_t nameLength, wchar_t* nameCopy, size_t capacity,
               ListedEntry& out)
{
    if (nameLength == 0 || nameLength >= capacity)
        return false;
    // A listing of its own: the name given to the first query of a handle is the one it keeps.
    UniqueHandle listingHandle;
    if (!ReopenFolder(folder, FILE_LIST_DIRECTORY, listingHandle))
        return false;
    UniqueMalloc<unsigned char> buffer(static_cast<unsigned char*>(std::malloc(kListingBufferSize)));
    if (!buffer.get())
        return false;
    UNICODE_STRING mask;
    mask.Buffer = const_cast<wchar_t*>(name);
    mask.Length = static_cast<USHORT>(nameLength * sizeof(wchar_t));
    mask.MaximumLength = mask.Length;
    bool found = false;
    bool exact = false;
    bool restart = true;
    for (;;) {
        IO_STATUS_BLOCK io;
        const NTSTATUS status = NtQueryDirectoryFile(listingHandle.get(), nullptr, nullptr, nullptr, &io, buffer.get(),
                                                     kListingBufferSize, FileIdBothDirectoryInformation, FALSE,
                                                     restart ? &mask : nullptr, restart ? TRUE : FALSE);
        restart = false;
        if (!NT_SUCCESS(status) || io.Information == 0)
            break;
        const unsigned char* at = buffer.get();
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(at);
            const size_t length = entry->FileNameLength / sizeof(wchar_t);
            // The listing may give more than the one name asked for: only the name itself
            // counts, spelled exactly or, failing that, differing in case alone.
            if (length == nameLength && !exact) {
                const bool same = std::wmemcmp(entry->FileName, name, length) == 0;
                if (same || CompareStringOrdinal(entry->FileName, static_cast<int>(length), name,
                                                 static_cast<int>(nameLength), TRUE) == CSTR_EQUAL) {
                    std::wmemcpy(nameCopy, entry->FileName, length);
                    nameCopy[length] = L'\0';
                    out.name = nameCopy;
                    out.nameLength = length;
                    out.identity.id = static_cast<uint64_t>(entry->FileId.QuadPart);
                    out.identity.attributes = entry->FileAttributes;
                    out.identity.reparseTag =
                        (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry->EaSize : 0;
                    found = true;
                    exact = same;
                }
            }
            if (!entry->NextEntryOffset)
                break;
            at += entry->NextEntryOffset;
        }
        if (exact)
            break;
    }
    return found;
}

bool FolderListing::Start(HANDLE folder)
{
    m_folder = folder;
    m_buffer.reset(static_cast<unsigned char*>(std::malloc(kListingBufferSize)));
    if (!m_buffer)
        return false;
    return Fetch(true) || m_ended;
}

bool FolderListing::Fetch(bool restart)
{
    m_current = nullptr;
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtQueryDirectoryFile(m_folder, nullptr, nullptr, nullptr, &io, m_buffer.get(),
                                                 kListingBufferSize, FileIdBothDirectoryInformation, FALSE, nullptr,
                                                 restart ? TRUE : FALSE);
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
