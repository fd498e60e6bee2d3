#include "FolderWalker.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "EraseCodes.h"
#include "EraseState.h"
#include "FileOverwriter.h"
#include "HandleOwners.h"
#include "LinkRemoval.h"
#include "PathList.h"
#include "ProgressView.h"

namespace {

bool EndsInBackslash(const wchar_t* path)
{
    size_t length = std::wcslen(path);
    return length > 0 && path[length - 1] == L'\\';
}

bool Aborted()
{
    return g_eraseState.abort != 0;
}

// folder + (separator) + name into a 260-character buffer. A path that does not fit is never
// cut short, since a shortened path can name another, existing item: false instead.
bool JoinPath(wchar_t (&out)[kPathCapacity], const wchar_t* folder, const wchar_t* name)
{
    const size_t folderLength = std::wcslen(folder);
    const size_t nameLength = std::wcslen(name);
    const size_t separator = EndsInBackslash(folder) ? 0 : 1;
    if (folderLength + separator + nameLength >= kPathCapacity)
        return false;
    std::wmemcpy(out, folder, folderLength);
    if (separator)
        out[folderLength] = L'\\';
    std::wmemcpy(out + folderLength + separator, name, nameLength + 1);
    return true;
}

bool IsDotEntry(const wchar_t* name)
{
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// The user confirms a whole drive with the dialog out of the way. Only an explicit Yes goes
// on: a box that could not be shown is no consent to wipe a drive.
bool DriveConfirmed(const wchar_t* root)
{
    wchar_t question[400];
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

void HandleEntry(const wchar_t* folder, const WIN32_FIND_DATAW& entry, SubfolderList& subfolders)
{
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsDotEntry(entry.cFileName))
        return;
    wchar_t full[kPathCapacity];
    // An entry too long for the buffers is left alone; it keeps its folder from being removed.
    if (!JoinPath(full, folder, entry.cFileName))
        return;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Never follow a junction, directory link or mount point out of the selection: the
        // link goes, what it points at stays. A link that cannot be removed keeps its folder.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            DeleteLinkItself(full, true);
        else
            subfolders.Append(full);  // a subfolder without a node stays, and so does its parent
        return;
    }
    EraseFile(full);
}

}  // namespace

bool SubfolderList::Append(const wchar_t* path)
{
    SubfolderNode* node = static_cast<SubfolderNode*>(std::calloc(1, sizeof(SubfolderNode)));
    if (!node)
        return false;
    std::wcsncpy(node->path, path, kPathCapacity - 1);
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
        std::free(node);
        node = next;
    }
    head = nullptr;
    tail = nullptr;
}

int SubfolderList::EraseAll()
{
    int failures = 0;
    for (SubfolderNode* node = head; node; node = node->next)
        if (EraseFolder(node->path) != 0)
            ++failures;
    return failures;
}

int EraseFolder(const wchar_t* path)
{
    const bool driveRoot = EndsInBackslash(path);
    if (driveRoot && !DriveConfirmed(path))
        return kDriveDeclined;

    wchar_t pattern[kPathCapacity];
    if (!JoinPath(pattern, path, L"*"))
        return kCannotList;

    SubfolderList subfolders;
    {
        WIN32_FIND_DATAW entry;
        FindHandle find(FindFirstFileW(pattern, &entry));
        if (!find.IsValid())
            return kCannotList;
        HandleEntry(path, entry, subfolders);
        // An abort lets the file in progress finish; the next entry fetched is not handled.
        while (FindNextFileW(find.Get(), &entry) && !Aborted())
            HandleEntry(path, entry, subfolders);
    }
    if (!Aborted())
        subfolders.EraseAll();
    // A drive never counts as erased, and its root is never removed: on a real root the call
    // fails anyway, but on a substituted or mapped drive it can remove the folder behind the
    // letter (Wine does, and even reports success when that folder is protected).
    if (driveRoot)
        return kCannotRemove;
    // Tried after an abort too; it succeeds only if the folder happens to be empty.
    return RemoveDirectoryW(path) ? kErased : kCannotRemove;
}

int ErasePath(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kPathMissing;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EraseFile(path);
    // A selected folder that is itself a link is removed as a link; its target was not chosen.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !EndsInBackslash(path))
        return DeleteLinkItself(path, true) ? kErased : kCannotRemove;
    return EraseFolder(path);
}
