#pragma once
#include <windows.h>

// Centres the window in the client area of a full-screen window on the primary display.
void CentreWindowOnScreen(HWND window);
