// The handler object's COM plumbing: interface table, reference counting in the plain and
// the aggregatable form, the module lock, and the selection capture (IShellExtInit).
#include "EraseContextMenu.h"

#include <shellapi.h>

#include <new>

#include "EraseContextMenuObject.h"
#include "ModuleLock.h"
#include "Owners.h"

namespace {

struct InterfaceRow {
    const IID* iid;
    IUnknown* (*pointer)(EraseContextMenuObject* object);
};

IUnknown* ContextMenuTable(EraseContextMenuObject* object)
{
    return static_cast<IContextMenu3*>(object);
}

IUnknown* ShellExtInitTable(EraseContextMenuObject* object)
{
    return static_cast<IShellExtInit*>(object);
}

// Searched in this order; IUnknown answers with the first row. The ids are the ones the
// system headers declare with each interface: libuuid's IID_IContextMenu and its kin sit in
// one object with thousands of other GUIDs, some 34 KB that linking them would add.
const InterfaceRow kInterfaces[] = {
    {&__uuidof(IContextMenu3), ContextMenuTable},
    {&__uuidof(IContextMenu2), ContextMenuTable},
    {&__uuidof(IContextMenu), ContextMenuTable},
    {&__uuidof(IShellExtInit), ShellExtInitTable},
};

// The plain form: its own reference count, not atomic (apartment-threaded object).
class PlainEraseContextMenu final : public EraseContextMenuObject {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return FindInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refCount; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG count = --m_refCount;
        if (count == 0)
            delete this;
        return count;
    }

private:
    ULONG m_refCount = 0;
};

// The aggregatable form: a non-delegating inner IUnknown with its own count and the outer
// object, followed by the handler whose shell interfaces forward IUnknown to the outer one.
class AggregatedEraseContextMenu final : public IUnknown {
public:
    explicit AggregatedEraseContextMenu(IUnknown* outer) : m_handler(outer) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_handler.FindInterface(iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refCount; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG count = --m_refCount;
        if (count == 0)
            delete this;
        return count;
    }

private:
    class Handler final : public EraseContextMenuObject {
    public:
        explicit Handler(IUnknown* outer) : m_outer(outer) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return m_outer->QueryInterface(iid, object); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }

    private:
        IUnknown* m_outer;  // not counted: the outer object owns this one
    };

    ULONG m_refCount = 0;
    Handler m_handler;
};

// A path that does not fit a node is kept as an empty path: cutting it could name another,
// existing file, whereas an empty path names nothing, so the erase never touches it and
// counts it as a failure. It still counts as one selected object.
constexpr wchar_t kUnfitPath[] = L"";

}  // namespace

EraseContextMenuObject::EraseContextMenuObject()
{
    LockModule();
}

EraseContextMenuObject::~EraseContextMenuObject()
{
    Clear(m_selection);
    UnlockModule();
}

HRESULT EraseContextMenuObject::FindInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    IUnknown* found = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
        found = kInterfaces[0].pointer(this);
    } else {
        for (const InterfaceRow& row : kInterfaces) {
            if (IsEqualIID(iid, *row.iid)) {
                found = row.pointer(this);
                break;
            }
        }
    }
    *object = found;
    if (!found)
        return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}

STDMETHODIMP EraseContextMenuObject::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY)
{
    // Whatever an earlier call stored goes, also when this one fails.
    Clear(m_selection);
    if (!data)
        return E_FAIL;
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // The medium is owned only once GetData succeeded: a failed call may leave anything in it.
    STGMEDIUM received = {};
    if (FAILED(data->GetData(&format, &received)))
        return E_FAIL;
    const UniqueStgMedium medium(received);

    HDROP drop = static_cast<HDROP>(medium.get().hGlobal);
    const int32_t count = static_cast<int32_t>(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0));
    for (int32_t i = 0; i < count; ++i) {
        UINT length = DragQueryFileW(drop, static_cast<UINT>(i), nullptr, 0);
        // An entry with no text is no path (a drop list holding none reports one such entry
        // on some systems).
        if (length == 0)
            continue;
        wchar_t path[kPathCapacity] = {};
        if (length < kPathCapacity)
            DragQueryFileW(drop, static_cast<UINT>(i), path, kPathCapacity);
        // Out of memory: no part of the selection is kept, so nothing is erased on a
        // selection other than the one the user made.
        if (!Append(m_selection, length < kPathCapacity ? path : kUnfitPath)) {
            Clear(m_selection);
            return E_FAIL;
        }
    }
    return m_selection.count > 0 ? S_OK : E_FAIL;
}

HRESULT CreateEraseContextMenu(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IUnknown* created;
    if (outer) {
        AggregatedEraseContextMenu* aggregate = new (std::nothrow) AggregatedEraseContextMenu(outer);
        created = aggregate;
    } else {
        PlainEraseContextMenu* plain = new (std::nothrow) PlainEraseContextMenu;
        created = static_cast<IContextMenu3*>(plain);
    }
    if (!created)
        return E_OUTOFMEMORY;
    // The creation reference keeps the object alive through the query; its owner then gives
    // it back, which leaves exactly the reference the query added, or destroys the object when
    // the query failed.
    created->AddRef();
    const UniqueCom<IUnknown> creation(created);
    return created->QueryInterface(iid, object);
}
