/*
 * Moves a window, keeping its size, so that it is centred in the full-screen client area of the
 * primary display.
 */
#include "CentreWindow.h"

void CentreWindowOnScreen(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int x = (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2;
    MoveWindow(window, x, y, width, height, TRUE);
}
