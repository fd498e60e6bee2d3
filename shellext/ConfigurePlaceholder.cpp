// Placeholder until the settings dialog is in.
#include "Exports.h"

int CALLBACK DllConfigureNimObliva(HWND, HINSTANCE, LPSTR, int)
{
    return -1;
}
