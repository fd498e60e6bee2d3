// The DLL's entry point. It only sets up the module object: loading libraries or reading
// files here would run under the loader lock, so that work waits for the first call into
// the module (StartModuleOnce).
#include <windows.h>

#include "ModuleRoot.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        AttachModule(instance);
    else if (reason == DLL_PROCESS_DETACH)
        DetachModule();
    return TRUE;
}
