#include "ModuleStart.h"

#include <windows.h>

#include "ModuleServices.h"
#include "Settings.h"

namespace {

volatile LONG g_startState = kNotStarted;

// Looked up by name so that the manifest's common controls (version 6) are the ones
// initialised; the library stays loaded for the life of the process.
void InitCommonControlsByName(void*)
{
    HMODULE comctl = LoadLibraryW(L"Comctl32.dll");
    if (!comctl)
        return;
    using InitFn = void(WINAPI*)();
    InitFn init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControls")));
    if (init)
        init();
}

void StartModule()
{
    CallInModuleContext(InitCommonControlsByName, nullptr);
    LoadSettings();
}

}  // namespace

void RunOnce(volatile LONG& state, void (*work)())
{
    if (InterlockedCompareExchange(&state, kStarting, kNotStarted) == kNotStarted) {
        work();
        InterlockedExchange(&state, kStarted);
        return;
    }
    while (InterlockedCompareExchange(&state, kStarted, kStarted) != kStarted)
        Sleep(1);
}

void StartModuleOnce()
{
    RunOnce(g_startState, StartModule);
}
