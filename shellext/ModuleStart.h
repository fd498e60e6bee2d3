// The module's start-up work that must not run under the loader lock: the common controls
// (inside the module's activation context) and the pass-count setting. Every export that
// does work calls StartModuleOnce first; the work is done once per process, by the first
// such call, and the other callers wait until it is done.
#pragma once
#include <windows.h>

void StartModuleOnce();

// The first caller for once (which starts as INIT_ONCE_STATIC_INIT) runs work; every other
// caller, on any thread, returns only once that work is done.
void RunOnce(INIT_ONCE& once, void (*work)());
