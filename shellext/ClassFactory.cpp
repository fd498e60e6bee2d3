#include "ClassFactory.h"

#include <new>

#include "ModuleLock.h"

namespace {

class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(InstanceCreator createInstance) : m_createInstance(createInstance) {}

    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    // Only the holder of an outside reference can take the count back down to 1, so the
    // module lock follows the count without a lock of its own.
    STDMETHODIMP_(ULONG) AddRef() override
    {
        LONG count = InterlockedIncrement(&m_count);
        if (count == 2)
            LockModule();
        return static_cast<ULONG>(count);
    }

    STDMETHODIMP_(ULONG) Release() override
    {
        LONG count = InterlockedDecrement(&m_count);
        if (count == 0)
            delete this;
        else if (count == 1)
            UnlockModule();
        return static_cast<ULONG>(count);
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // An outer object gets the inner IUnknown only: any other interface could not
        // delegate its IUnknown methods correctly.
        if (outer && !IsEqualIID(iid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        return m_createInstance(outer, iid, object);
    }

    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    volatile LONG m_count = 1;  // the cache's reference
    InstanceCreator m_createInstance;
};

}  // namespace

HRESULT CreateClassFactory(InstanceCreator createInstance, IClassFactory** object)
{
    *object = new (std::nothrow) ClassFactory(createInstance);
    return *object ? S_OK : E_OUTOFMEMORY;
}
