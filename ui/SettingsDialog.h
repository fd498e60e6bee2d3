// The settings dialog: automatic pass count or a fixed count from 1 to 5.
#pragma once
#include <windows.h>

#include "resource.h"

// Starts from PassCountSetting; OK stores the choice there and saves the settings file.
INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the dialog modally, without owner, inside the module's activation context: 1 after OK,
// 0 after Cancel or the close box, -1 when it cannot be shown.
INT_PTR ShowSettingsDialog();
