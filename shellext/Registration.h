// Registration of the classes: the context-menu handler (its registry script, the type
// library and the three handler entries, which are the Shared part of the same script) and
// the command of the first context menu (its registry script only: a package manifest
// declares it to Windows 11, so no handler entry names it).
#pragma once
#include <windows.h>

#include "ModuleObject.h"

// The class table's registration function: runs the registry script (all but its Shared
// keys) with "Module" set to the DLL's path (short form where the volume has one, single quotes doubled), "CLSID" to the
// class id and "LIBID" to the type library's id.
HRESULT UpdateEraseContextMenuRegistry(bool registering);
// The same for the first menu's command, with its own script.
HRESULT UpdateEraseExplorerCommandRegistry(bool registering);

// The type library (resource "TYPELIB" 1 of the DLL, or the .tlb beside it).
HRESULT RegisterModuleTypeLib();
void UnregisterModuleTypeLib();

// The work of DllRegisterServer and DllUnregisterServer, over the classes of module: the
// classes, the type library, then the handler entries (Registrar.h tells how the Shared part
// of a script is run). A class that cannot be registered fails the registration and takes
// the classes before it back.
HRESULT RegisterServer(const ModuleObject& module);
HRESULT UnregisterServer(const ModuleObject& module);
