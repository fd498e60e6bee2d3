/*
 * Caches one class object per table entry, created on first request. Slots are read through
 * interlocked calls without the lock. The critical section is taken only while a slot is empty, so
 * each entry's object is created once. InitModuleObject comes first; after TermModuleObject,
 * requests fail with CLASS_E_CLASSNOTAVAILABLE.
 */
#include "ModuleObject.h"

#include "Owners.h"

namespace {

IClassFactory* ReadSlot(ClassEntry& entry)
{
    // Comparing null against null never changes the slot, so this returns its value atomically.
    return static_cast<IClassFactory*>(
        InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&entry.classObject), nullptr, nullptr));
}

}  // namespace

void InitModuleObject(ModuleObject& module, ClassEntry* classes, size_t classCount)
{
    module.classes = classes;
    module.classCount = classCount;
    for (size_t i = 0; i < classCount; ++i)
        classes[i].classObject = nullptr;
    InitializeCriticalSection(&module.lock);
    module.ready = true;
}

void TermModuleObject(ModuleObject& module)
{
    if (!module.ready)
        return;
    for (size_t i = 0; i < module.classCount; ++i) {
        // The cache's reference goes with the emptied slot.
        const UniqueCom<IClassFactory> cached(ReadSlot(module.classes[i]));
        module.classes[i].classObject = nullptr;
    }
    DeleteCriticalSection(&module.lock);
    module.ready = false;
}

HRESULT GetModuleClassObject(ModuleObject& module, REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!module.ready)
        return CLASS_E_CLASSNOTAVAILABLE;
    for (size_t i = 0; i < module.classCount; ++i) {
        ClassEntry& entry = module.classes[i];
        if (!IsEqualCLSID(*entry.clsid, clsid))
            continue;
        IClassFactory* factory = ReadSlot(entry);
        if (!factory) {
            // Several threads may ask at once: only the first one in creates the object.
            EnterCriticalSection(&module.lock);
            // Reads again under the lock, since another thread may have filled the slot while this
            // one waited.
            factory = ReadSlot(entry);
            if (!factory) {
                HRESULT hr = entry.createClassObject(entry.createInstance, &factory);
                if (FAILED(hr) || !factory) {
                    LeaveCriticalSection(&module.lock);
                    // A success that gives no object is reported as out of memory.
                    return FAILED(hr) ? hr : E_OUTOFMEMORY;
                }
                // The slot is published only after creation succeeded, so lock-free readers see
                // either null or a finished object.
                InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&entry.classObject), factory);
            }
            LeaveCriticalSection(&module.lock);
        }
        // The caller's reference comes from QueryInterface; the slot keeps its own.
        return factory->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
