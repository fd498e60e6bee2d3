#include "ModuleStart.h"

#include <windows.h>

#include "ModuleServices.h"
#include "Settings.h"

namespace {

INIT_ONCE g_start = INIT_ONCE_STATIC_INIT;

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

// The work cannot fail: done once, it is done for good.
BOOL CALLBACK RunWork(PINIT_ONCE, PVOID parameter, PVOID*)
{
    (*static_cast<void (**)()>(parameter))();
    return TRUE;
}

}  // namespace

void RunOnce(INIT_ONCE& once, void (*work)())
{
    InitOnceExecuteOnce(&once, RunWork, &work, nullptr);
}

void StartModuleOnce()
{
    RunOnce(g_start, StartModule);
}
