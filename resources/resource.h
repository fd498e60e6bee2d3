// The ids of Erase.dll's resources and of the dialog controls the code reaches, each written
// once. The resource compiler reads only the preprocessor, so the ids are macros; C++ gets
// typed names for them as well. The string table's ids have a header of their own: TextIds.h.
#pragma once

// REGISTRY: the script that registers the context-menu class, and the one that registers
// the command of Windows 11's first context menu.
#define IDR_REGISTRY_SCRIPT 101
#define IDR_EXPLORER_COMMAND_SCRIPT 102

// DIALOG: the progress dialog that stands over the caller while an erase runs.
#define IDD_PROGRESS 201
#define IDC_PROGRESS_STATUS 201  // "Erasing:", then the outcome
#define IDC_PROGRESS_DETAIL 206  // the path being erased
#define IDC_PROGRESS_BAR 207

// MBM: the picture of the menu item.
#define IDR_MENU_PICTURE 203

// WAVE: the click played after each erased file.
#define IDR_ERASE_CLICK 204

// ICON: the product's icon, which the first context menu's command shows.
#define IDI_PRODUCT_ICON 205

// DIALOG: the settings dialog.
#define IDD_SETTINGS 212
#define IDC_SETTINGS_PASS_COUNT 206  // the fixed count; "1-5" and disabled while automatic
#define IDC_SETTINGS_AUTOMATIC 212   // a plain check box: the dialog procedure sets its state

#ifndef RC_INVOKED
#include <windows.h>

constexpr WORD kRegistryScriptId = IDR_REGISTRY_SCRIPT;
constexpr WORD kExplorerCommandScriptId = IDR_EXPLORER_COMMAND_SCRIPT;

constexpr WORD kProgressDialogId = IDD_PROGRESS;
constexpr int kStatusLineId = IDC_PROGRESS_STATUS;
constexpr int kDetailBoxId = IDC_PROGRESS_DETAIL;
constexpr int kProgressBarId = IDC_PROGRESS_BAR;

constexpr WORD kMenuPictureId = IDR_MENU_PICTURE;

constexpr WORD kEraseSoundId = IDR_ERASE_CLICK;

constexpr WORD kProductIconId = IDI_PRODUCT_ICON;

constexpr WORD kSettingsDialogId = IDD_SETTINGS;
constexpr int kPassCountEditId = IDC_SETTINGS_PASS_COUNT;
constexpr int kAutomaticCheckBoxId = IDC_SETTINGS_AUTOMATIC;
#endif
