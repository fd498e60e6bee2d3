// The settings dialog's entry point for the system's rundll32 host.
#include <windows.h>

#include "Exports.h"
#include "ModuleServices.h"
#include "ModuleStart.h"
#include "SettingsDialog.h"

// rundll32 passes its window, its instance, the rest of the command line and a show command;
// none of them matters here. The result is the dialog's: 1 after OK, 0 after Cancel or the
// close box, -1 when no dialog could be shown. The host ignores it.
int CALLBACK DllConfigureNimObliva(HWND, HINSTANCE, LPSTR, int)
{
    // Under any other file name the module does not find itself and shows nothing.
    HMODULE module = GetModuleHandleW(L"Erase.dll");
    if (!module)
        return -1;
    // The dialog template and the activation context come from the module's instance handle,
    // which attaching the module records; a process where that has not happened gets the
    // handle found here.
    if (!ModuleInstance())
        SetModuleInstance(module);
    // The dialog opens on the setting read from the file.
    StartModuleOnce();
    return static_cast<int>(ShowSettingsDialog());
}
