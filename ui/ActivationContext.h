// The module's activation context (from its manifest, resource 2), which gives its dialogs
// and controls the common controls of version 6.
#pragma once
#include <windows.h>

// Runs call(argument) inside the module's activation context and returns true. The call's
// last-error value survives the deactivation. On a system without activation-context
// functions the call is made without one; when the context cannot be made or activated,
// the call is not made and the result is false.
bool CallInModuleContext(void (*call)(void* argument), void* argument);

// DialogBoxParamW on a template of the module, inside its activation context; -1 when the
// context could not be activated.
INT_PTR ModuleDialogBox(WORD templateId, HWND owner, DLGPROC procedure, LPARAM parameter);

// Releases the context made for the module; called when the module detaches.
void ReleaseModuleContext();
