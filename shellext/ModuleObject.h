// The module object: the class table, the cached class objects and the lock that guards
// filling the cache. One per process (g_module), set up when the DLL attaches and torn
// down when it detaches; tests set up their own over their own tables.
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

extern ModuleObject g_module;

void InitModuleObject(ModuleObject& module, ClassEntry* classes, size_t classCount);

// Releases the cache's reference of every cached class object and deletes the lock.
void TermModuleObject(ModuleObject& module);

// The class object for clsid, asked for iid; created and cached on the first request.
HRESULT GetModuleClassObject(ModuleObject& module, REFCLSID clsid, REFIID iid, void** object);

// Process attach and detach of the DLL (the entry point does nothing else): the module
// object over the one-entry class table, thread notifications off, the instance handle.
void AttachModule(HINSTANCE instance);
void DetachModule();
