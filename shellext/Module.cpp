// Module entry points of Erase.dll. The COM server and registration are not in this build
// yet: their exports answer as a server without classes would.
#include <windows.h>

#include "Exports.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}

STDAPI DllCanUnloadNow(void)
{
    return S_OK;
}

STDAPI DllGetClassObject(REFCLSID, REFIID, void** object)
{
    if (object)
        *object = NULL;
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllRegisterServer(void)
{
    return E_NOTIMPL;
}

STDAPI DllUnregisterServer(void)
{
    return E_NOTIMPL;
}
