#include "ShellItemPaths.h"

#include "Owners.h"

namespace {

// The item's file-system path, or null when it has none.
UniqueCoTaskMem<wchar_t> FileSystemPath(IShellItem* item)
{
    UniqueCoTaskMem<wchar_t> path;
    SFGAOF attributes = 0;
    if (FAILED(item->GetAttributes(SFGAO_FILESYSTEM, &attributes)) || !(attributes & SFGAO_FILESYSTEM))
        return path;
    wchar_t* name = nullptr;
    // The out slot is taken only from a call that succeeded.
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)))
        path.reset(name);
    if (path && path.get()[0] == 0)
        path.reset();
    return path;
}

}  // namespace

bool IsFileSystemItem(IShellItem* item)
{
    return static_cast<bool>(FileSystemPath(item));
}

HRESULT CollectItemPaths(IShellItemArray* items, PathList& paths)
{
    if (!items)
        return E_INVALIDARG;
    DWORD count = 0;
    if (FAILED(items->GetCount(&count)))
        return E_INVALIDARG;
    for (DWORD i = 0; i < count; ++i) {
        // The item is owned only once GetItemAt succeeded: a failed call may leave anything
        // in its out slot.
        IShellItem* got = nullptr;
        if (FAILED(items->GetItemAt(i, &got))) {
            Clear(paths);
            return E_INVALIDARG;
        }
        const UniqueCom<IShellItem> item(got);
        UniqueCoTaskMem<wchar_t> path = FileSystemPath(item.get());
        if (!path || lstrlenW(path.get()) >= kPathCapacity) {
            Clear(paths);
            return E_INVALIDARG;
        }
        if (!Append(paths, path.get())) {
            Clear(paths);
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}
