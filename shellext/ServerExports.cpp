// The four COM server exports.
#include "EraseContextMenu.h"
#include "Exports.h"
#include "ModuleLock.h"
#include "ModuleRoot.h"
#include "ModuleStart.h"
#include "Registration.h"

// COM may unload the DLL only while ModuleLockCount reports no lock held.
STDAPI DllCanUnloadNow(void)
{
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    // Every export starts the module before it uses g_module, whichever export a process happens
    // to call first.
    StartModuleOnce();
    return GetModuleClassObject(g_module, clsid, iid, object);
}

STDAPI DllRegisterServer(void)
{
    StartModuleOnce();
    return RegisterServer(g_module);
}

STDAPI DllUnregisterServer(void)
{
    StartModuleOnce();
    return UnregisterServer(g_module);
}
