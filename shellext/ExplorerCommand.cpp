// EraseExplorerCommand: what the first menu asks of the command (title, icon, state) and
// its invocation.
#include "ExplorerCommand.h"

#include <shobjidl.h>

#include <new>

#include "CommandInvocation.h"
#include "MenuItem.h"
#include "ModuleLock.h"
#include "ModuleServices.h"
#include "ModuleText.h"
#include "Owners.h"
#include "ProductGuids.h"
#include "ShellItemPaths.h"
#include "TextIds.h"
#include "resource.h"

namespace {

// With fOkToBeSlow FALSE the command is asked on Explorer's UI thread, and "should not
// perform any memory intensive computations that could cause the UI thread to stop
// responding", answering E_PENDING instead (IExplorerCommand::GetState, Microsoft Learn).
// Each item's attributes and path are asked of its parent folder, which Explorer may have to
// bind for the item; for a few items that is quick, for thousands it is not. Above this many
// items the state waits for the slow call.
constexpr DWORD kQuickItemLimit = 64;

// A copy of text in memory from CoTaskMemAlloc, as the shell frees the strings it receives.
HRESULT DuplicateForShell(const wchar_t* text, LPWSTR* out)
{
    const size_t bytes = (static_cast<size_t>(lstrlenW(text)) + 1) * sizeof(wchar_t);
    wchar_t* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy)
        return E_OUTOFMEMORY;
    CopyMemory(copy, text, bytes);
    *out = copy;
    return S_OK;
}

// The site's window: the site itself or what it stands for may be an IOleWindow (Explorer's
// site is); null when there is no site or it has no window.
HWND SiteWindow(IUnknown* site)
{
    if (!site)
        return nullptr;
    IOleWindow* found = nullptr;
    if (FAILED(site->QueryInterface(__uuidof(IOleWindow), reinterpret_cast<void**>(&found))) || !found)
        return nullptr;
    const UniqueCom<IOleWindow> window(found);
    HWND handle = nullptr;
    if (FAILED(window.get()->GetWindow(&handle)))
        return nullptr;
    return handle;
}

class EraseExplorerCommand final : public IExplorerCommand, public IObjectWithSite {
public:
    EraseExplorerCommand() { LockModule(); }

    EraseExplorerCommand(const EraseExplorerCommand&) = delete;
    EraseExplorerCommand& operator=(const EraseExplorerCommand&) = delete;

    // IUnknown. Explorer may ask for the state from a thread of its own (after E_PENDING),
    // so the count is atomic.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        IUnknown* found = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IExplorerCommand)))
            found = static_cast<IExplorerCommand*>(this);
        else if (IsEqualIID(iid, __uuidof(IObjectWithSite)))
            found = static_cast<IObjectWithSite*>(this);
        *object = found;
        if (!found)
            return E_NOINTERFACE;
        found->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG count = InterlockedDecrement(&m_refCount);
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

    // IExplorerCommand
    STDMETHODIMP GetTitle(IShellItemArray*, LPWSTR* name) override;
    STDMETHODIMP GetIcon(IShellItemArray*, LPWSTR* icon) override;
    STDMETHODIMP GetToolTip(IShellItemArray*, LPWSTR* infoTip) override
    {
        if (infoTip)
            *infoTip = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetCanonicalName(GUID* name) override
    {
        if (!name)
            return E_POINTER;
        *name = kEraseCommandCanonicalName;
        return S_OK;
    }
    STDMETHODIMP GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) override;
    STDMETHODIMP Invoke(IShellItemArray* items, IBindCtx*) override;
    STDMETHODIMP GetFlags(EXPCMDFLAGS* flags) override
    {
        if (!flags)
            return E_POINTER;
        *flags = ECF_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP EnumSubCommands(IEnumExplorerCommand** commands) override
    {
        if (commands)
            *commands = nullptr;
        return E_NOTIMPL;
    }

    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) override
    {
        if (site)
            site->AddRef();
        m_site.reset(site);
        return S_OK;
    }
    STDMETHODIMP GetSite(REFIID iid, void** site) override
    {
        if (!site)
            return E_POINTER;
        *site = nullptr;
        if (!m_site)
            return E_FAIL;
        return m_site.get()->QueryInterface(iid, site);
    }

private:
    ~EraseExplorerCommand() { UnlockModule(); }

    volatile LONG m_refCount = 0;
    UniqueCom<IUnknown> m_site;
};

STDMETHODIMP EraseExplorerCommand::GetTitle(IShellItemArray*, LPWSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    // The first menu underlines no accelerator: the classic item's text without its mark.
    const ModuleText itemText(IDS_ERASE_ITEM);
    if (!itemText.Loaded())
        return HRESULT_FROM_WIN32(GetLastError());
    wchar_t title[64];
    if (!TextWithoutAccelerators(itemText.Get(), title, ARRAYSIZE(title)))
        return E_FAIL;
    return DuplicateForShell(title, name);
}

STDMETHODIMP EraseExplorerCommand::GetIcon(IShellItemArray*, LPWSTR* icon)
{
    if (!icon)
        return E_POINTER;
    *icon = nullptr;
    // "path,-id": a negative number names the icon resource by its id, as "shell32.dll,-249"
    // does (IExplorerCommand::GetIcon, Microsoft Learn). The path is never cut: a cut one
    // would name another file.
    wchar_t location[MAX_PATH + 16];
    const DWORD length = GetModuleFileNameW(ModuleInstance(), location, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    wsprintfW(location + length, L",-%u", static_cast<unsigned>(kProductIconId));
    return DuplicateForShell(location, icon);
}

STDMETHODIMP EraseExplorerCommand::GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state)
{
    if (!state)
        return E_POINTER;
    *state = ECS_HIDDEN;
    DWORD count = 0;
    if (!items || FAILED(items->GetCount(&count)) || count == 0)
        return S_OK;
    if (!okToBeSlow && count > kQuickItemLimit)
        return E_PENDING;
    for (DWORD i = 0; i < count; ++i) {
        IShellItem* got = nullptr;
        if (FAILED(items->GetItemAt(i, &got)))
            return S_OK;
        const UniqueCom<IShellItem> item(got);
        if (!IsFileSystemItem(item.get()))
            return S_OK;
    }
    *state = ECS_ENABLED;
    return S_OK;
}

STDMETHODIMP EraseExplorerCommand::Invoke(IShellItemArray* items, IBindCtx*)
{
    PathList selection = {};
    HRESULT hr = CollectItemPaths(items, selection);
    if (FAILED(hr))
        return hr;
    RunEraseCommand(selection, SiteWindow(m_site.get()));
    // What the run did not take over (after No, or when it could not start) goes.
    Clear(selection);
    return S_OK;
}

}  // namespace

HRESULT CreateEraseExplorerCommand(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    EraseExplorerCommand* created = new (std::nothrow) EraseExplorerCommand;
    if (!created)
        return E_OUTOFMEMORY;
    // The creation reference keeps the object alive through the query; its owner then gives
    // it back, which leaves exactly the reference the query added, or destroys the object when
    // the query failed.
    created->AddRef();
    const UniqueCom<EraseExplorerCommand> creation(created);
    return created->QueryInterface(iid, object);
}
