// Scheduled removal of the installed DLL at the next system start.
#include <windows.h>

#include "Exports.h"
#include "ModuleStart.h"

extern "C" BOOL CALLBACK DllDelayedSelfErase(HWND, HINSTANCE, LPSTR, int)
{
    StartModuleOnce();
    static const wchar_t fileName[] = L"\\Erase.dll";
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // A system directory too long for the name is not cut: nothing is scheduled.
    if (length == 0 || length + (sizeof fileName / sizeof fileName[0]) > MAX_PATH)
        return FALSE;
    lstrcpyW(path + length, fileName);
    return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
