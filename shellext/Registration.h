// Registration of the context-menu handler: the class's registry script, its type library
// and the three handler keys under HKEY_CLASSES_ROOT.
#pragma once
#include <windows.h>

#include "ModuleObject.h"

// The class table's registration function: runs the registry script with "Module" set to
// the DLL's path (short form where the volume has one, single quotes doubled), "CLSID" to the
// class id and "LIBID" to the type library's id.
HRESULT UpdateEraseContextMenuRegistry(bool registering);

// The type library (resource "TYPELIB" 1 of the DLL, or the .tlb beside it).
HRESULT RegisterModuleTypeLib();
void UnregisterModuleTypeLib();

// The work of DllRegisterServer and DllUnregisterServer, over the classes of module.
HRESULT RegisterServer(const ModuleObject& module);
HRESULT UnregisterServer(const ModuleObject& module);
