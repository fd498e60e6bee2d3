// Test host: loads the DLL named on the command line by its path, calls its
// DllConfigureNimObliva as the rundll32 host would, and exits with the function's result
// (0x7F when the DLL or the function is missing).
#include <windows.h>

#include <cstdlib>

using ConfigureFunction = int(CALLBACK*)(HWND, HINSTANCE, LPSTR, int);

int main(int argc, char** argv)
{
    if (argc < 2)
        return 0x7F;
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module)
        return 0x7F;
    auto configure = reinterpret_cast<ConfigureFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllConfigureNimObliva")));
    if (!configure)
        return 0x7F;
    char commandLine[] = "";
    return configure(NULL, module, commandLine, SW_SHOWNORMAL);
}
