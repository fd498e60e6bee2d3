// The six functions Erase.dll exports by name.
#pragma once
#include <windows.h>

extern "C" {
// Each handler object holds the module lock from its constructor to its destructor.
STDAPI DllCanUnloadNow(void);
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
STDAPI DllRegisterServer(void);
STDAPI DllUnregisterServer(void);
// Takes the rundll32 entry arguments; the placeholder definition ignores them all and returns -1.
int CALLBACK DllConfigureNimObliva(HWND owner, HINSTANCE instance, LPSTR commandLine, int show);
BOOL CALLBACK DllDelayedSelfErase(HWND owner, HINSTANCE instance, LPSTR commandLine, int show);
}
