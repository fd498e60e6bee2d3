#include "FolderWalker.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "EngineTestHooks.h"
#include "EraseCodes.h"
#include "EraseState.h"
#include "FileOverwriter.h"
#include "FreeSpaceClean.h"
#include "NameScrub.h"
#include "Owners.h"
#include "PathList.h"
#include "ProductCaption.h"
#include "ProgressView.h"
#include "SelectedPath.h"

namespace {

bool Aborted()
{
    return g_eraseState.abort != 0;
}

bool IsDotEntry(const ListedEntry& entry)
{
    return (entry.nameLength == 1 && entry.name[0] == L'.') ||
           (entry.nameLength == 2 && entry.name[0] == L'.' && entry.name[1] == L'.');
}

// The path shown for an entry: its folder's path, a backslash unless that path ends in one,
// and the name. Built on the heap: below a selected folder the walk goes as deep as the file
// system does, since it never needs the full path to reach anything.
wchar_t* JoinDisplay(const wchar_t* folder, const wchar_t* name, size_t nameLength)
{
    const size_t folderLength = std::wcslen(folder);
    const size_t separator = folderLength > 0 && folder[folderLength - 1] == L'\\' ? 0 : 1;
    wchar_t* joined = static_cast<wchar_t*>(std::malloc((folderLength + separator + nameLength + 1) * sizeof(wchar_t)));
    if (!joined)
        return nullptr;
    std::wmemcpy(joined, folder, folderLength);
    if (separator)
        joined[folderLength] = L'\\';
    std::wmemcpy(joined + folderLength + separator, name, nameLength);
    joined[folderLength + separator + nameLength] = L'\0';
    return joined;
}

// The user confirms a whole drive with the dialog out of the way. Only an explicit Yes goes
// on: a box that could not be shown is no consent to wipe a drive.
bool DriveConfirmed(const wchar_t* root)
{
    wchar_t question[1200];
    std::swprintf(question, sizeof question / sizeof question[0],
                  L"You have chosen to erase entire drive %ls\nAre you sure you want to continue?", root);
    ProgressView& view = CurrentProgressView();
    view.HideDialog();
    const int answer = view.AskYesNo(question, kProductCaption);
    if (answer != IDYES) {
        g_eraseState.abort = 1;
        view.ShowDialog();
        return false;
    }
    view.ShowDialog();
    return true;
}

int EraseFolderEntry(HANDLE parent, const ListedEntry& entry, const wchar_t* display);

void HandleEntry(HANDLE folder, const wchar_t* display, const ListedEntry& entry, SubfolderList& subfolders)
{
    const bool isFolder = (entry.identity.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder && IsDotEntry(entry))
        return;
    if (isFolder) {
        // Never follow a junction, directory link or mount point out of the selection: the
        // link goes, what it points at stays. A link that cannot be removed keeps its folder.
        if (IsLinkEntry(entry.identity))
            DeleteLinkAt(folder, entry.name, entry.nameLength, entry.identity);
        else
            subfolders.Append(entry);  // a subfolder without a node stays, and so does its parent
        return;
    }
    UniqueMalloc<wchar_t> shown(JoinDisplay(display, entry.name, entry.nameLength));
    if (shown.get())
        EraseFileEntry(folder, &entry, shown.get());  // a file without a path to show stays
}

// The folder is emptied as far as it can be; then it is removed through its own handle, and
// the removal checked in its parent. parent and entry are null for a drive's root, which is
// never removed: on a real root that fails anyway, but on a substituted or mapped drive it
// can remove the folder behind the letter (Wine does).
int WalkFolder(HANDLE parent, HeldItem& folder, const ListedEntry* entry, const wchar_t* display)
{
    SubfolderList subfolders;
    {
        FolderListing listing;
        if (!listing.Start(folder.handle.get()))
            return kCannotList;
        ListedEntry found;
        if (listing.Next(found)) {
            HandleEntry(folder.handle.get(), display, found, subfolders);
            // An abort lets the file in progress finish; the next entry fetched is not handled.
            while (listing.Next(found) && !Aborted())
                HandleEntry(folder.handle.get(), display, found, subfolders);
        }
    }
    if (!Aborted())
        subfolders.EraseAll(folder.handle.get(), display);
    if (!entry)
        return kCannotRemove;
    // Tried after an abort too; it succeeds only if the folder happens to be empty.
    if (!folder.canDelete) {
        UniqueHandle again;
        if (!Reopen(folder.handle.get(), entry->identity, DELETE | FILE_READ_ATTRIBUTES, again))
            return kCannotRemove;
        folder.handle.reset(again.release());
    }
    // Only an emptied folder has its name scrubbed: one that keeps content keeps its name too.
    // Should something arrive between the look and the deletion, the old name is given back.
    ScrubbedName scrubbed;
    scrubbed.length = 0;
    if (FolderIsEmpty(folder.handle.get()))
        ScrubName(folder.handle.get(), parent, entry->nameLength, scrubbed);
    if (!MarkForDeletion(folder.handle.get())) {
        if (scrubbed.length)
            RenameInsideAs(folder.handle.get(), parent, entry->name, entry->nameLength);
        return kCannotRemove;
    }
    folder.handle.reset();
    const wchar_t* name = scrubbed.length ? scrubbed.text : entry->name;
    const size_t nameLength = scrubbed.length ? scrubbed.length : entry->nameLength;
    return StillPresent(parent, name, nameLength, entry->identity) ? kCannotRemove : kErased;
}

// A folder that its parent's listing (or a selected folder's lookup) found: opened relative to
// the parent, checked to be what was listed, and erased.
int EraseFolderEntry(HANDLE parent, const ListedEntry& entry, const wchar_t* display)
{
    if (IsLinkEntry(entry.identity))
        return DeleteLinkAt(parent, entry.name, entry.nameLength, entry.identity) ? kErased : kCannotRemove;
    NotifyEntryOpening(display, true);
    HeldItem folder;
    if (!OpenListed(parent, entry.name, entry.nameLength, entry.identity,
                    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, folder))
        return kCannotList;
    return WalkFolder(parent, folder, &entry, display);
}

// A selected drive: asked about, then emptied; the result is never 0. clean, when given, is
// told what the drive's free-space clean came to.
int EraseRoot(const SelectedPath& selected, int missing, DriveCleanReport* clean)
{
    HeldItem root;
    if (!OpenFolderByPath(selected.nt, root.handle))
        return missing;
    if (!DriveConfirmed(selected.display))
        return kDriveDeclined;
    const int result = WalkFolder(nullptr, root, nullptr, selected.display);
    // What was deleted before the erase still lies in the drive's free space.
    const CleanOutcome outcome =
        Aborted() ? CleanOutcome::Aborted : CleanFreeSpace(root.handle.get(), selected.display);
    if (clean)
        ReportClean(*clean, selected.display, outcome);
    return result;
}

// A selected path resolved and looked up once, in its folder, which stays held while the
// item is erased.
struct SelectedItem {
    SelectedPath path;
    UniqueHandle folder;
    wchar_t name[kPathCapacity];
    ListedEntry entry;

    bool Find(const wchar_t* text)
    {
        return std::wcslen(text) < kPathCapacity && ResolveSelectedPath(text, path) &&
               (path.root || (OpenFolderByPath(path.parentNt, folder) &&
                              FindEntry(folder.get(), path.name, path.nameLength, name, kPathCapacity, entry)));
    }
    bool IsFolder() const { return path.root || (entry.identity.attributes & FILE_ATTRIBUTE_DIRECTORY); }
};

}  // namespace

bool SubfolderList::Append(const ListedEntry& entry)
{
    SubfolderNode* node = static_cast<SubfolderNode*>(std::calloc(1, sizeof(SubfolderNode)));
    if (!node)
        return false;
    node->name = static_cast<wchar_t*>(std::malloc((entry.nameLength + 1) * sizeof(wchar_t)));
    if (!node->name) {
        std::free(node);
        return false;
    }
    std::wmemcpy(node->name, entry.name, entry.nameLength);
    node->name[entry.nameLength] = L'\0';
    node->nameLength = entry.nameLength;
    node->identity = entry.identity;
    node->next = nullptr;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    return true;
}

void SubfolderList::Clear()
{
    SubfolderNode* node = head;
    while (node) {
        SubfolderNode* next = node->next;
        std::free(node->name);
        std::free(node);
        node = next;
    }
    head = nullptr;
    tail = nullptr;
}

int SubfolderList::EraseAll(HANDLE folder, const wchar_t* display)
{
    int failures = 0;
    for (SubfolderNode* node = head; node; node = node->next) {
        UniqueMalloc<wchar_t> shown(JoinDisplay(display, node->name, node->nameLength));
        const ListedEntry entry{node->name, node->nameLength, node->identity};
        if (!shown.get() || EraseFolderEntry(folder, entry, shown.get()) != 0)
            ++failures;
    }
    return failures;
}

int EraseFolder(const wchar_t* path)
{
    SelectedItem selected;
    if (!selected.Find(path))
        return kCannotList;
    if (selected.path.root)
        return EraseRoot(selected.path, kCannotList, nullptr);
    if (!selected.IsFolder())
        return kCannotList;
    return EraseFolderEntry(selected.folder.get(), selected.entry, path);
}

int ErasePath(const wchar_t* path, DriveCleanReport* clean)
{
    SelectedItem selected;
    if (!selected.Find(path))
        return kPathMissing;
    if (selected.path.root)
        return EraseRoot(selected.path, kPathMissing, clean);
    if (!selected.IsFolder())
        return EraseFileEntry(selected.folder.get(), &selected.entry, path);
    // A selected folder that is itself a link is removed as a link; its target was not chosen.
    return EraseFolderEntry(selected.folder.get(), selected.entry, path);
}

bool SelectedPathIsFolder(const wchar_t* path)
{
    SelectedItem selected;
    return !selected.Find(path) || selected.IsFolder();
}
