// The module object over any class table: the table, the cached class objects and the lock
// that guards filling the cache. The DLL's own (over its own table) is set up in ModuleRoot;
// tests set up their own over their own tables.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include "ClassFactory.h"

struct ClassEntry {
    const CLSID* clsid;
    HRESULT (*updateRegistry)(bool registering);  // runs the class's registry script
    HRESULT (*createClassObject)(InstanceCreator createInstance, IClassFactory** object);
    InstanceCreator createInstance;
    IClassFactory* volatile classObject;  // the cache slot: holds one reference once filled
};

struct ModuleObject {
    ClassEntry* classes;
    size_t classCount;
    CRITICAL_SECTION lock;
    bool ready;
};

void InitModuleObject(ModuleObject& module, ClassEntry* classes, size_t classCount);

// Releases the cache's reference of every cached class object and deletes the lock.
void TermModuleObject(ModuleObject& module);

// The class object for clsid, asked for iid; created and cached on the first request.
HRESULT GetModuleClassObject(ModuleObject& module, REFCLSID clsid, REFIID iid, void** object);
