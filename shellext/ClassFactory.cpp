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

    // Every outside reference holds one module lock, taken before the reference exists and
    // given back after it is gone; the cache's own reference (the first) holds none. So the
    // lock count never lags behind the references: were the lock tied to the count's passing
    // between 1 and 2, another thread's AddRef (2 to 3) could return between an AddRef's
    // increment (1 to 2) and its lock, and DllCanUnloadNow would let the module go under a
    // living reference.
    STDMETHODIMP_(ULONG) AddRef() override
    {
        LockModule();
        return static_cast<ULONG>(InterlockedIncrement(&m_count));
    }

    STDMETHODIMP_(ULONG) Release() override
    {
        LONG count = InterlockedDecrement(&m_count);
        if (count == 0)
            delete this;  // the cache's reference, which holds no lock
        else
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
