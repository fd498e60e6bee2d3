// A data object that hands out a CF_HDROP list of paths, as the shell's does for a
// selection, and counts what its users take and give back.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

// Counts the references an outer object or a medium's owner receives.
class CountingUnknown final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        ++queries;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    ULONG count = 1;
    int queries = 0;
};

// A data object that gives a CF_HDROP list of the given paths, or fails to.
class FakeDataObject final : public IDataObject {
public:
    enum class Mode { Paths, NoDrop };

    FakeDataObject(Mode mode, std::vector<std::wstring> paths) : m_mode(mode), m_paths(std::move(paths)) {}
    ~FakeDataObject()
    {
        for (HGLOBAL memory : m_given)
            GlobalFree(memory);
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        ++getDataCalls;
        asked = *format;
        if (m_mode == Mode::NoDrop)
            return DV_E_FORMATETC;
        size_t chars = 2;  // the closing zero, and one more for an empty list
        for (const auto& p : m_paths)
            chars += p.size() + 1;
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
        DROPFILES* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        wchar_t* out = reinterpret_cast<wchar_t*>(drop + 1);
        for (const auto& p : m_paths) {
            memcpy(out, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
            out += p.size() + 1;
        }
        GlobalUnlock(memory);
        m_given.push_back(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // ReleaseStgMedium releases this owner instead of freeing the memory: the release
        // can be counted, and the memory stays for the destructor.
        medium->pUnkForRelease = &mediumOwner;
        mediumOwner.AddRef();
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

    // Outstanding media: those handed out and not yet released.
    ULONG OutstandingMedia() const { return mediumOwner.count - 1; }

    int getDataCalls = 0;
    FORMATETC asked = {};
    CountingUnknown mediumOwner;

private:
    Mode m_mode;
    std::vector<std::wstring> m_paths;
    std::vector<HGLOBAL> m_given;
};
