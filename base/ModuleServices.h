// The module's own services, which every folder may use: its instance handle (through which
// its resources, dialogs, manifest and type library are found) and its activation context
// (from its manifest, resource 2), which gives its dialogs and controls the common controls
// of version 6.
#pragma once
#include <windows.h>

// The module's instance handle: null until the DLL attaches (or a test program, which links
// the module's code, sets it to the DLL it mapped).
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// Runs call(argument) inside the module's activation context and returns true. The call's
// last-error value survives the deactivation. When the context cannot be made or activated,
// the call is not made and the result is false.
bool CallInModuleContext(void (*call)(void* argument), void* argument);

// DialogBoxParamW on a template of the module, inside its activation context; -1 when the
// context could not be activated.
INT_PTR ModuleDialogBox(WORD templateId, HWND owner, DLGPROC procedure, LPARAM parameter);

// Releases the context made for the module; the next call that needs it makes it again.
// Called when the module detaches (and by tests), when no other thread is using it.
void ReleaseModuleContext();
