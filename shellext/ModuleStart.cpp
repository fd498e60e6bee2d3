#include "ModuleStart.h"

#include <windows.h>

#include "ActivationContext.h"
#include "Settings.h"

namespace {

enum : LONG { kNotStarted, kStarting, kStarted };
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

}  // namespace

void StartModuleOnce()
{
    if (InterlockedCompareExchange(&g_startState, kStarting, kNotStarted) == kNotStarted) {
        CallInModuleContext(InitCommonControlsByName, nullptr);
        LoadSettings();
        InterlockedExchange(&g_startState, kStarted);
        return;
    }
    while (InterlockedCompareExchange(&g_startState, kStarted, kStarted) != kStarted)
        Sleep(1);
}
