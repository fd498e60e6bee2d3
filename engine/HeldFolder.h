// The file-system operations of the walk, made on what it holds open rather than on names:
// items are opened relative to a held folder, listed through the folder's handle, checked on
// their own handles, renamed inside their folder and deleted through their handles. A name is
// looked up once, in the folder the walk already holds, and what it opens is compared with
// what the listing said before anything is done through it.
#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>

#include "Owners.h"

// Why an operation on a held item was not done: the system refused (its own answer is kept),
// or the engine did not ask it, or did not keep what it gave.
enum class HeldRefusal {
    None,           // done
    System,         // the system refused; HeldResult::status holds its answer
    NotListedItem,  // what was opened is not what was listed (another number, kind or tag)
    NotInFolder,    // what was opened does not lie directly in the held folder
    PathMoved,      // a recorded path no longer leads to the held item or folder (see the source)
    NotListed,      // the folder lists no entry of that name
    CannotList,     // the folder could not be listed
    NameTooLong,
    NoMemory,
    StillPresent,   // marked for deletion, but still there once its handle closed
};

// The outcome of one operation on a held item; tests as true when it was done.
struct HeldResult {
    HeldRefusal refusal = HeldRefusal::None;
    NTSTATUS status = 0;  // the system's answer where it was asked last; 0 where it was not

    static HeldResult Done() { return HeldResult{}; }
    static HeldResult Answered(NTSTATUS answer)
    {
        return HeldResult{NT_SUCCESS(answer) ? HeldRefusal::None : HeldRefusal::System, answer};
    }
    static HeldResult Refused(HeldRefusal why) { return HeldResult{why, 0}; }
    bool Succeeded() const { return refusal == HeldRefusal::None; }
    explicit operator bool() const { return Succeeded(); }
};

// What a listing says about an entry, and what its opened handle must still show.
struct ItemIdentity {
    uint64_t id;          // the file system's number for the object; 0 where it gives none
    uint32_t attributes;
    uint32_t reparseTag;  // 0 without a reparse point, and where the listing gives no tag
};

// One entry as listed: the bare name (not terminated) and what the listing says of it.
struct ListedEntry {
    const wchar_t* name;
    size_t nameLength;
    ItemIdentity identity;
};

// An opened file or folder, and whether its handle may delete and rename it.
struct HeldItem {
    UniqueHandle handle;
    bool canDelete = false;
};

// How an item of this kind is opened and what it must show once open.
// A link (a name-surrogate tag, or a reparse point the platform lists without a tag) is never
// opened through; other reparse points (placeholders, deduplicated files) are opened as what
// they are, through their filter; everything else is opened as itself, so that a link put in
// its place shows as one instead of being followed.
bool IsLinkEntry(const ItemIdentity& listed);

// Opens the entry name of folder (or, with folder null, the NT path name) for the walk, with
// delete not shared, so that the item cannot be moved away while it is held: a file with
// access plus DELETE; a folder with access alone (a folder's hold must not have DELETE while
// things are renamed inside it, see the source), so a folder is opened with DELETE only when
// the caller asks for it to remove the folder. When another holder refuses deletion, the item
// is opened without the added DELETE (sharing deletion, so that this handle can ask for it
// again later). The opened item must
// still be what the listing showed (same number, same kind, same reparse tag) and lie
// directly in folder; otherwise nothing is kept and the result is false.
// links, when given, receives how many names the item has.
HeldResult OpenListed(HANDLE folder, const wchar_t* name, size_t nameLength, const ItemIdentity& listed,
                      ACCESS_MASK access, HeldItem& out, uint32_t* links = nullptr);

// Reopens the item held by item, without a name, with the given access; listed says how it
// was opened (as itself, or through its filter).
HeldResult Reopen(HANDLE item, const ItemIdentity& listed, ACCESS_MASK access, UniqueHandle& out);

// Reopens a folder that was opened by its path, for a listing of its own.
HeldResult ReopenFolder(HANDLE folder, ACCESS_MASK access, UniqueHandle& out);

// Whether an opened item is the one listed: compares the handle's own number, kind and tag.
bool StillTheListedItem(HANDLE item, const ItemIdentity& listed, uint32_t* links);

// Writes the attribute bits through the handle (0 is written as FILE_ATTRIBUTE_NORMAL).
HeldResult SetAttributesThrough(HANDLE item, uint32_t attributes);

// Renames the item to name inside folder; never replaces an existing item.
HeldResult RenameInside(HANDLE item, HANDLE folder, const wchar_t* name);
// The same with a name that is not terminated.
HeldResult RenameInsideAs(HANDLE item, HANDLE folder, const wchar_t* name, size_t nameLength);

// Whether the held folder lists nothing but "." and "..".
bool FolderIsEmpty(HANDLE folder);

// NtCreateFile of name inside folder, relative to the folder's handle (no path is looked up
// again), with the caller's access, attributes, sharing, disposition and options as given.
// out holds the handle on success. A name too long for a counted string is refused.
NTSTATUS CreateRelative(HANDLE folder, const wchar_t* name, size_t nameLength, ACCESS_MASK access,
                        ULONG fileAttributes, ULONG share, ULONG disposition, ULONG options, UniqueHandle& out);

// Creates a new file called name in folder, never opening one that exists, for writing and
// shared with nobody. The file goes when its last handle closes, also when the process ends
// without closing it.
bool CreateInside(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out);

// Marks the item for deletion: its name goes when this handle closes where the system takes
// a POSIX-style deletion, otherwise when the item's last handle closes. A refusal carries the
// plain disposition's answer.
HeldResult MarkForDeletion(HANDLE item);

// After the item was marked and closed: true while folder still holds an entry of that name
// that is the same object and that no other program holds open (the deletion did not happen,
// and is not waiting for another holder to let go).
bool StillPresent(HANDLE folder, const wchar_t* name, size_t nameLength, const ItemIdentity& listed);

// Deletes a link as itself: opened without following it, it must still be a reparse point
// with the listed tag and number; then it is deleted through that handle.
HeldResult DeleteLinkAt(HANDLE folder, const wchar_t* name, size_t nameLength, const ItemIdentity& listed);

// Opens a folder by its NT path (\??\C:\data) for listing and relative opens, following what
// the path leads through: the parent of a selected item, or a drive's root.
HeldResult OpenFolderByPath(const wchar_t* ntPath, UniqueHandle& out);

// Finds the entry called name in folder with a one-name listing of its own (opened and
// closed here). name's exact spelling wins over one differing only in case. The entry's name
// is copied into nameCopy (capacity characters, terminated).
HeldResult FindEntry(HANDLE folder, const wchar_t* name, size_t nameLength, wchar_t* nameCopy, size_t capacity,
                     ListedEntry& out);

// One listing through a held folder's handle; "." and ".." come as the file system gives them.
class FolderListing {
public:
    FolderListing() = default;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // False when the folder cannot be listed (or no buffer could be had). With a mask, only
    // the names that the file system matches to it are listed; the mask must live as long as
    // the listing. A handle keeps the mask of its first query, so a masked listing needs a
    // handle of its own.
    bool Start(HANDLE folder, const wchar_t* mask = nullptr, size_t maskLength = 0);
    // The next entry; false at the end or on a failure. The name lives until the next call.
    bool Next(ListedEntry& entry);
    // After Next has said false: whether the listing came to its end (rather than failing).
    bool Ended() const { return m_ended; }

private:
    bool Fetch(bool restart);

    HANDLE m_folder = nullptr;
    const wchar_t* m_mask = nullptr;
    size_t m_maskLength = 0;
    UniqueMalloc<unsigned char> m_buffer;
    unsigned char* m_current = nullptr;
    bool m_ended = false;
};

// What the deletion asks of the system, gathered so that a test can answer as a system that
// Wine is not: one that takes a POSIX-style deletion, or one that refuses it.
struct DeletionSystem {
    NTSTATUS(NTAPI* setInformationFile)(HANDLE item, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                        FILE_INFORMATION_CLASS informationClass);
};
extern DeletionSystem g_deletionSystem;
