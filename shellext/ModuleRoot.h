// The composition root: the module's one class table and the module object over it, set up
// when the DLL attaches and torn down when it detaches. Test programs link the same code and
// may attach it to themselves.
#pragma once
#include <windows.h>

#include "ModuleObject.h"

// The process's module object over the class table below; ready between AttachModule and
// DetachModule.
extern ModuleObject g_module;

// Process attach and detach of the DLL (the entry point does nothing else): the module
// object over the one-entry class table, thread notifications off, the instance handle.
void AttachModule(HINSTANCE instance);
void DetachModule();
