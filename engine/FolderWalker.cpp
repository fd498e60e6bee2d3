#include "FolderWalker.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "EngineTestHooks.h"
#include "EraseCodes.h"
#include "EraseRun.h"
#include "FileOverwriter.h"
#include "FreeSpaceClean.h"
#include "ModuleText.h"
#include "NameScrub.h"
#include "Owners.h"
#include "PathList.h"
#include "ProgressView.h"
#include "SelectedPath.h"
#include "TextIds.h"

namespace {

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
// on: a box that could not be shown is no consent to wipe a drive, and neither is a question
// whose words could not be loaded.
bool DriveConfirmed(const wchar_t* root, RunControl& control)
{
    ModuleTexts words;
    const wchar_t* format = words.Add(IDS_WHOLE_DRIVE_QUESTION);
    const wchar_t* caption = words.Add(IDS_PRODUCT_CAPTION);
    wchar_t question[1200];
    if (words.Failed() || std::swprintf(question, sizeof question / sizeof question[0], format, root) < 0) {
        control.Abort();
        return false;
    }
    ProgressView& view = control.View();
    view.HideDialog();
    const int answer = view.AskYesNo(question, caption);
    if (answer != IDYES) {
        control.Abort();
        view.ShowDialog();
        return false;
    }
    view.ShowDialog();
    return true;
}

void HandleEntry(HANDLE folder, const wchar_t* display, const ListedEntry& entry, SubfolderList& subfolders,
                 ProgressView& view, DeviceKind device)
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
        EraseFileEntry(folder, &entry, shown.get(), view, device);  // a file without a path to show stays
}

// The path shown for the folder the walk is in: the selected path, then one name per level
// below it. One buffer serves the whole walk, each level knowing only its length, so that a
// deep tree costs memory in proportion to its depth, not to the square of it.
class DisplayPath {
public:
    DisplayPath() = default;
    DisplayPath(const DisplayPath&) = delete;
    DisplayPath& operator=(const DisplayPath&) = delete;

    bool Start(const wchar_t* path)
    {
        const size_t length = std::wcslen(path);
        if (!Grow(length))
            return false;
        Append(path, length);
        return true;
    }
    // Adds a backslash (unless the path ends in one) and the name; false when no memory is
    // left for it, with the path unchanged.
    bool Push(const wchar_t* name, size_t nameLength)
    {
        const size_t separator = m_length > 0 && m_text.get()[m_length - 1] == L'\\' ? 0 : 1;
        if (!Grow(m_length + separator + nameLength))
            return false;
        if (separator)
            Append(L"\\", 1);
        Append(name, nameLength);
        return true;
    }
    void Truncate(size_t length)
    {
        m_length = length;
        m_text.get()[m_length] = L'\0';
    }
    const wchar_t* Text() const { return m_text.get(); }
    size_t Length() const { return m_length; }

private:
    bool Grow(size_t length)
    {
        if (length < m_capacity)
            return true;
        const size_t capacity = length + 1 + (length + 1) / 2;
        wchar_t* grown = static_cast<wchar_t*>(std::realloc(m_text.get(), capacity * sizeof(wchar_t)));
        if (!grown)
            return false;
        m_text.release();
        m_text.reset(grown);
        m_capacity = capacity;
        return true;
    }
    void Append(const wchar_t* text, size_t length)
    {
        std::wmemcpy(m_text.get() + m_length, text, length);
        m_length += length;
        m_text.get()[m_length] = L'\0';
    }

    UniqueMalloc<wchar_t> m_text;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

// One folder of the walk between its listing and its removal. The levels are chained upwards
// on the heap, one per folder on the way down, so that the walk goes as deep as the file
// system does whatever the stack of the thread it runs on: a 1 MiB stack, Explorer's, once
// overflowed at about 1,200 levels when the walk called itself once per level.
struct WalkLevel {
    WalkLevel* up;          // the folder this one lies in; null at the top of the walk
    size_t depth;           // 0 at the top
    HANDLE parent;          // the folder it lies in, held; null for a drive's root
    HeldItem* held;         // the hold on this folder: own, or the caller's at the top
    HeldItem own;
    ListedEntry entry;      // as its parent's listing (or the selection's lookup) gave it
    bool hasEntry;          // false for a drive's root, which is never removed
    size_t displayLength;   // of the walk's display path, for this folder
    SubfolderList subfolders;
    SubfolderNode* next;    // the next subfolder to enter
    bool enterSubfolders;   // decided when the listing ends: not after an abort
    DeviceKind device;      // of the selected item's volume, the same all the way down
};

// The levels of one walk, from the folder the walk is in up to its top: a level is freed when
// the walk leaves it, and whatever is still chained when the walk ends goes the same way, the
// bottom first, one level after the other (no recursion, however deep the walk went).
class WalkLevels {
public:
    WalkLevels() = default;
    WalkLevels(const WalkLevels&) = delete;
    WalkLevels& operator=(const WalkLevels&) = delete;
    ~WalkLevels()
    {
        while (m_bottom)
            Leave();
    }

    // A new level below the bottom one (the top while there is none); null when it gets no
    // memory, with the chain unchanged.
    WalkLevel* Enter()
    {
        const size_t depth = m_bottom ? m_bottom->depth + 1 : 0;
        void* memory = g_walkerSystem.allocateLevel(sizeof(WalkLevel), depth);
        if (!memory)
            return nullptr;
        WalkLevel* level = new (memory) WalkLevel{};
        level->up = m_bottom;
        level->depth = depth;
        level->held = &level->own;
        if (m_bottom)
            level->device = m_bottom->device;
        m_bottom = level;
        return level;
    }
    // Frees the bottom level; the one above it is the bottom then.
    void Leave()
    {
        WalkLevel* up = m_bottom->up;
        m_bottom->~WalkLevel();
        g_walkerSystem.freeLevel(m_bottom);
        m_bottom = up;
    }
    WalkLevel* Bottom() const { return m_bottom; }

private:
    WalkLevel* m_bottom = nullptr;
};

// Lists the level's folder: every file is erased as the listing finds it, every subfolder is
// kept to be entered after the listing. False when the folder cannot be listed.
bool ListLevel(WalkLevel& level, const wchar_t* display, RunControl& control)
{
    FolderListing listing;
    if (!listing.Start(level.held->handle.get()))
        return false;
    ListedEntry found;
    if (listing.Next(found)) {
        HandleEntry(level.held->handle.get(), display, found, level.subfolders, control.View(), level.device);
        // An abort lets the file in progress finish; the next entry fetched is not handled.
        while (listing.Next(found) && !control.Aborted())
            HandleEntry(level.held->handle.get(), display, found, level.subfolders, control.View(), level.device);
    }
    // After an abort the waiting subfolders of folders already entered are still visited
    // (each listed and, when empty, removed); those found from now on are not entered.
    level.enterSubfolders = !control.Aborted();
    level.next = level.subfolders.head;
    return true;
}

// A folder that stays after its name was scrubbed gets its own name back: a name of scrubbed
// letters would hide where the user's content went. It is opened again by the name it has now
// and must still be the listed folder.
void GiveNameBack(HANDLE parent, const ScrubbedName& scrubbed, const ListedEntry& entry)
{
    HeldItem folder;
    if (OpenListed(parent, scrubbed.text, scrubbed.length, entry.identity, DELETE | FILE_READ_ATTRIBUTES, folder))
        RenameInsideAs(folder.handle.get(), parent, entry.name, entry.nameLength);
}

// The folder is emptied as far as it could be; now it is removed through its own handle, and
// the removal checked in its parent. A drive's root is never removed: on a real root that
// fails anyway, but on a substituted or mapped drive it can remove the folder behind the
// letter (Wine does). Tried after an abort too; it succeeds only if the folder is empty.
FolderResult RemoveLevel(WalkLevel& level, const wchar_t* display)
{
    if (!level.hasEntry)
        return FolderResult::CannotRemove;
    HANDLE parent = level.parent;
    const ListedEntry& entry = level.entry;
    // The hold shares no deletion, so an open with DELETE would conflict with it: it goes
    // first. The folder is opened again by its name in the held parent and must still be the
    // one listed there, as at the first open.
    level.held->handle.reset();
    HeldItem folder;
    if (!OpenListed(parent, entry.name, entry.nameLength, entry.identity, DELETE | FILE_READ_ATTRIBUTES, folder))
        return FolderResult::CannotRemove;
    // Only an emptied folder has its name scrubbed: one that keeps content keeps its name too.
    ScrubbedName scrubbed;
    scrubbed.length = 0;
    if (FolderIsEmpty(folder.handle.get()))
        ScrubName(folder.handle.get(), parent, entry.nameLength, scrubbed);
    if (!MarkForDeletion(folder.handle.get())) {
        // Windows refuses to mark a folder that is not empty: something arrived after the look.
        if (scrubbed.length)
            RenameInsideAs(folder.handle.get(), parent, entry.name, entry.nameLength);
        return FolderResult::CannotRemove;
    }
    if (g_engineTestHooks.folderMarked)
        g_engineTestHooks.folderMarked(g_engineTestHooks.context, display);
    folder.handle.reset();
    const wchar_t* name = scrubbed.length ? scrubbed.text : entry.name;
    const size_t nameLength = scrubbed.length ? scrubbed.length : entry.nameLength;
    if (!StillPresent(parent, name, nameLength, entry.identity))
        return FolderResult::Erased;
    // Marked, and still there when the handle closed: Wine lets a file be made in a folder
    // whose deletion is pending, and then cannot remove the folder.
    if (scrubbed.length)
        GiveNameBack(parent, scrubbed, entry);
    return FolderResult::CannotRemove;
}

// Opens the subfolder node of the bottom level as the level below it, and lists it. False
// when it cannot be entered (no memory for the level or its path, gone, not what was listed,
// not listable): it then stays as it is, and with it every folder above it.
bool EnterSubfolder(WalkLevels& levels, const SubfolderNode& node, DisplayPath& display, RunControl& control)
{
    const ListedEntry entry{node.name.get(), node.nameLength, node.identity};
    WalkLevel& level = *levels.Bottom();
    WalkLevel* below = levels.Enter();
    if (!below)
        return false;
    if (!display.Push(entry.name, entry.nameLength)) {
        levels.Leave();
        return false;
    }
    below->parent = level.held->handle.get();
    below->entry = entry;
    below->hasEntry = true;
    below->displayLength = display.Length();
    NotifyEntryOpening(display.Text(), true);
    if (!OpenListed(below->parent, entry.name, entry.nameLength, entry.identity,
                    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, below->own) ||
        !ListLevel(*below, display.Text(), control)) {
        levels.Leave();
        display.Truncate(level.displayLength);
        return false;
    }
    return true;
}

// Erases the tree of the held folder top (shown as display) and removes the folder, unless it
// is a drive's root (entry null). Depth first, in listing order: a folder's files while it is
// listed, then each subfolder completely, one after the other, then the folder itself. Only
// the removal of top decides the result: whatever stays below keeps it.
FolderResult WalkTree(HANDLE parent, HeldItem& top, const ListedEntry* entry, const wchar_t* display,
                      RunControl& control, DeviceKind device)
{
    DisplayPath shown;
    WalkLevels levels;
    WalkLevel* level = levels.Enter();
    if (!level)
        return FolderResult::CannotList;
    level->parent = parent;
    level->held = &top;
    level->device = device;
    level->hasEntry = entry != nullptr;
    if (entry)
        level->entry = *entry;
    if (!shown.Start(display) || !ListLevel(*level, display, control))
        return FolderResult::CannotList;
    level->displayLength = shown.Length();
    for (;;) {
        if (level->enterSubfolders && level->next) {
            const SubfolderNode& node = *level->next;
            level->next = node.next;
            if (EnterSubfolder(levels, node, shown, control))
                level = levels.Bottom();
            continue;
        }
        const FolderResult result = RemoveLevel(*level, shown.Text());
        levels.Leave();
        level = levels.Bottom();
        if (!level)
            return result;
        shown.Truncate(level->displayLength);
    }
}

// A folder that a selected path named: opened relative to its folder, checked to be what the
// lookup found, and erased with everything in it.
FolderResult EraseFolderEntry(HANDLE parent, const ListedEntry& entry, const wchar_t* display, RunControl& control,
                              DeviceKind device)
{
    if (IsLinkEntry(entry.identity))
        return DeleteLinkAt(parent, entry.name, entry.nameLength, entry.identity) ? FolderResult::Erased
                                                                                  : FolderResult::CannotRemove;
    NotifyEntryOpening(display, true);
    HeldItem folder;
    if (!OpenListed(parent, entry.name, entry.nameLength, entry.identity,
                    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, folder))
        return FolderResult::CannotList;
    return WalkTree(parent, folder, &entry, display, control, device);
}

void* AllocateLevel(size_t bytes, size_t)
{
    return std::malloc(bytes);
}

void FreeLevelMemory(void* memory)
{
    std::free(memory);
}

// A node of a subfolder list: destroyed (its name with it), then its memory freed.
void FreeNode(SubfolderNode* node)
{
    node->~SubfolderNode();
    std::free(node);
}
using UniqueNode = UniqueAny<CloseTraits<SubfolderNode*, FreeNode>>;

// A selected drive: asked about, then emptied; it is never removed, so its result is never
// Erased. A root that cannot be opened is reported missing. clean, when given, is told what
// the drive's free-space clean came to.
PathResult EraseRoot(const SelectedPath& selected, RunControl& control, DriveCleanReport* clean, DeviceKind device)
{
    HeldItem root;
    if (!OpenFolderByPath(selected.nt, root.handle))
        return PathResult::Missing();
    if (!DriveConfirmed(selected.display, control))
        return PathResult::OfDrive(FolderResult::DriveDeclined);
    const FolderResult result = WalkTree(nullptr, root, nullptr, selected.display, control, device);
    // What was deleted before the erase still lies in the drive's free space.
    bool quotaLimited = false;
    const CleanOutcome outcome =
        control.Aborted() ? CleanOutcome::Aborted
                          : CleanFreeSpace(root.handle.get(), selected.display, control, &quotaLimited);
    if (clean)
        ReportClean(*clean, selected.display, outcome, quotaLimited);
    return PathResult::OfDrive(result);
}

}  // namespace

WalkerSystem g_walkerSystem = {AllocateLevel, FreeLevelMemory};

bool SubfolderList::Append(const ListedEntry& entry)
{
    void* memory = std::malloc(sizeof(SubfolderNode));
    if (!memory)
        return false;
    UniqueNode owned(new (memory) SubfolderNode{});
    wchar_t* name = static_cast<wchar_t*>(std::malloc((entry.nameLength + 1) * sizeof(wchar_t)));
    if (!name)
        return false;
    owned.get()->name.reset(name);
    std::wmemcpy(name, entry.name, entry.nameLength);
    name[entry.nameLength] = L'\0';
    owned.get()->nameLength = entry.nameLength;
    owned.get()->identity = entry.identity;
    SubfolderNode* node = owned.release();
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    return true;
}

void SubfolderList::Clear()
{
    while (head) {
        const UniqueNode node(head);  // goes at the end of this round, its name with it
        head = head->next;
    }
    tail = nullptr;
}

FolderResult EraseFolder(const wchar_t* path, RunControl& control)
{
    SelectedItem selected;
    switch (LookUpSelected(path, selected)) {
    case PathKind::Drive: {
        const PathResult result = EraseRoot(selected.path, control, nullptr, DeviceKind::Unknown);
        return result.kind == PathKind::Missing ? FolderResult::CannotList : result.folder;
    }
    case PathKind::Folder:
        return EraseFolderEntry(selected.folder.get(), selected.entry, path, control, DeviceKind::Unknown);
    default:
        return FolderResult::CannotList;
    }
}

PathResult EraseSelected(SelectedItem& selected, const wchar_t* path, RunControl& control, DriveCleanReport* clean,
                         DeviceKind device)
{
    switch (selected.kind) {
    case PathKind::Drive:
        return EraseRoot(selected.path, control, clean, device);
    case PathKind::File:
        return PathResult::OfFile(EraseFileEntry(selected.folder.get(), &selected.entry, path, control.View(), device));
    case PathKind::Folder:
        // A selected folder that is itself a link is removed as a link; its target was not chosen.
        return PathResult::OfFolder(EraseFolderEntry(selected.folder.get(), selected.entry, path, control, device));
    default:
        return PathResult::Missing();
    }
}

PathResult ErasePath(const wchar_t* path, RunControl& control, DriveCleanReport* clean, DeviceKind device)
{
    SelectedItem selected;
    LookUpSelected(path, selected);
    return EraseSelected(selected, path, control, clean, device);
}
