// Shell item arrays for the first menu's command, as Explorer hands them: made by the shell
// from ID lists, from the shell's own data object for a selection, from one item; and
// hand-made items for what the shell cannot make here (a path too long for the shell's parser).
#pragma once
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "Owners.h"

using ItemArray = UniqueCom<IShellItemArray>;

// The absolute ID lists of paths (null entries for a path the shell cannot parse).
class IdLists {
public:
    explicit IdLists(const std::vector<std::wstring>& paths)
    {
        for (const auto& p : paths) {
            PIDLIST_ABSOLUTE pidl = nullptr;
            if (FAILED(SHParseDisplayName(p.c_str(), nullptr, &pidl, 0, nullptr)))
                pidl = nullptr;
            lists.push_back(pidl);
        }
    }
    IdLists(const IdLists&) = delete;
    IdLists& operator=(const IdLists&) = delete;
    ~IdLists()
    {
        for (PIDLIST_ABSOLUTE pidl : lists)
            CoTaskMemFree(pidl);
    }
    // Takes an ID list over (a special folder's, say).
    void Add(PIDLIST_ABSOLUTE pidl) { lists.push_back(pidl); }
    bool AllParsed() const
    {
        for (PIDLIST_ABSOLUTE pidl : lists)
            if (!pidl)
                return false;
        return true;
    }

    std::vector<PIDLIST_ABSOLUTE> lists;
};

inline PIDLIST_ABSOLUTE SpecialFolderList(int csidl)
{
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl)))
        return nullptr;
    return pidl;
}

inline ItemArray ArrayFromIdLists(const IdLists& ids)
{
    ItemArray array;
    std::vector<PCIDLIST_ABSOLUTE> lists(ids.lists.begin(), ids.lists.end());
    IShellItemArray* made = nullptr;
    if (ids.AllParsed() && SUCCEEDED(SHCreateShellItemArrayFromIDLists(static_cast<UINT>(lists.size()),
                                                                      lists.data(), &made)))
        array.reset(made);
    return array;
}

inline ItemArray ArrayFromPaths(const std::vector<std::wstring>& paths)
{
    IdLists ids(paths);
    return ArrayFromIdLists(ids);
}

// The shell's own data object for items of one folder, as Explorer makes it for a selection
// (and hands it to the classic handler's Initialize); null when the shell cannot make it.
inline UniqueCom<IDataObject> ShellDataObject(const std::vector<std::wstring>& paths)
{
    UniqueCom<IDataObject> data;
    IdLists ids(paths);
    if (ids.lists.empty() || !ids.AllParsed())
        return data;
    IShellFolder* parent = nullptr;
    PCUITEMID_CHILD child = nullptr;
    if (FAILED(SHBindToParent(ids.lists[0], IID_IShellFolder, reinterpret_cast<void**>(&parent), &child)))
        return data;
    const UniqueCom<IShellFolder> folder(parent);
    std::vector<PCUITEMID_CHILD> children;
    for (PIDLIST_ABSOLUTE pidl : ids.lists)
        children.push_back(ILFindLastID(pidl));
    IDataObject* made = nullptr;
    if (SUCCEEDED(folder.get()->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()), children.data(),
                                              IID_IDataObject, nullptr, reinterpret_cast<void**>(&made))))
        data.reset(made);
    return data;
}

inline ItemArray ArrayFromDataObject(IDataObject* data)
{
    ItemArray array;
    IShellItemArray* made = nullptr;
    if (data && SUCCEEDED(SHCreateShellItemArrayFromDataObject(data, IID_IShellItemArray,
                                                               reinterpret_cast<void**>(&made))))
        array.reset(made);
    return array;
}

inline ItemArray ArrayFromOneItem(const std::wstring& path)
{
    ItemArray array;
    IShellItem* item = nullptr;
    if (FAILED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item))))
        return array;
    const UniqueCom<IShellItem> held(item);
    IShellItemArray* made = nullptr;
    if (SUCCEEDED(SHCreateShellItemArrayFromShellItem(item, IID_IShellItemArray, reinterpret_cast<void**>(&made))))
        array.reset(made);
    return array;
}

// The paths the shell gives for the items of an array (SIGDN_FILESYSPATH), or "<none>".
inline std::vector<std::wstring> ArrayPaths(IShellItemArray* array)
{
    std::vector<std::wstring> paths;
    DWORD count = 0;
    if (!array || FAILED(array->GetCount(&count)))
        return paths;
    for (DWORD i = 0; i < count; ++i) {
        IShellItem* item = nullptr;
        wchar_t* path = nullptr;
        if (SUCCEEDED(array->GetItemAt(i, &item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            paths.push_back(path);
            CoTaskMemFree(path);
        } else {
            paths.push_back(L"<none>");
        }
        if (item)
            item->Release();
    }
    return paths;
}

// A hand-made shell item: the attributes and the file-system path it reports (none when
// path is empty). Lives on the stack of the test; its count is not kept.
class FakeShellItem final : public IShellItem {
public:
    FakeShellItem(SFGAOF attributes, std::wstring path) : m_attributes(attributes), m_path(std::move(path)) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IShellItem)) {
            *object = static_cast<IShellItem*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetParent(IShellItem** parent) override
    {
        *parent = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetDisplayName(SIGDN kind, LPWSTR* name) override
    {
        *name = nullptr;
        if (kind != SIGDN_FILESYSPATH || m_path.empty())
            return E_INVALIDARG;
        const size_t bytes = (m_path.size() + 1) * sizeof(wchar_t);
        *name = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        memcpy(*name, m_path.c_str(), bytes);
        return S_OK;
    }
    STDMETHODIMP GetAttributes(SFGAOF mask, SFGAOF* attributes) override
    {
        *attributes = m_attributes & mask;
        return *attributes == mask ? S_OK : S_FALSE;
    }
    STDMETHODIMP Compare(IShellItem*, SICHINTF, int* order) override
    {
        *order = 1;
        return E_NOTIMPL;
    }

private:
    SFGAOF m_attributes;
    std::wstring m_path;
};

// A hand-made array over hand-made (or real) items, in order.
class FakeShellItemArray final : public IShellItemArray {
public:
    explicit FakeShellItemArray(std::vector<IShellItem*> items) : m_items(std::move(items)) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IShellItemArray)) {
            *object = static_cast<IShellItemArray*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCount(DWORD* count) override
    {
        *count = static_cast<DWORD>(m_items.size());
        return S_OK;
    }
    STDMETHODIMP GetItemAt(DWORD index, IShellItem** item) override
    {
        if (index >= m_items.size()) {
            *item = nullptr;
            return E_INVALIDARG;
        }
        *item = m_items[index];
        (*item)->AddRef();
        return S_OK;
    }
    STDMETHODIMP EnumItems(IEnumShellItems** items) override
    {
        *items = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<IShellItem*> m_items;
};

// A site that is a window, as Explorer's is: it counts the references it holds out.
class FakeWindowSite final : public IOleWindow {
public:
    explicit FakeWindowSite(HWND window) : m_window(window) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleWindow)) {
            *object = static_cast<IOleWindow*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP GetWindow(HWND* window) override
    {
        *window = m_window;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    ULONG references = 0;

private:
    HWND m_window;
};
