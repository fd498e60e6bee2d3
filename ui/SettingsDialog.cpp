#include "SettingsDialog.h"

#include "CentreWindow.h"
#include "ModuleServices.h"
#include "ModuleText.h"
#include "Settings.h"
#include "TextIds.h"

namespace {

constexpr UINT kLowestCount = 1;
constexpr UINT kHighestCount = 5;

// The edit's number: blanks skipped, then the decimal digits up to the first other character;
// no digit reads as 0, so "1-5" reads as 1. The platform's GetDlgItemInt is not used because
// it may refuse a text with anything after the digits. Long digit strings stop growing once
// they are past the range instead of wrapping round into it.
UINT ReadPassCount(HWND dialog)
{
    wchar_t text[64];
    if (!GetDlgItemTextW(dialog, kPassCountEditId, text, ARRAYSIZE(text)))
        return 0;
    const wchar_t* p = text;
    while (*p == L' ' || *p == L'\t')
        ++p;
    UINT value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        if (value <= kHighestCount)
            value = value * 10 + static_cast<UINT>(*p - L'0');
    }
    return value;
}

bool IsAutomatic(HWND dialog)
{
    return SendDlgItemMessageW(dialog, kAutomaticCheckBoxId, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ShowAutomatic(HWND dialog)
{
    EnableWindow(GetDlgItem(dialog, kPassCountEditId), FALSE);
    // Without the hint from the string table the edit keeps what it shows: it is disabled, and
    // its number is not read, while the count is automatic.
    const ModuleText hint(IDS_SETTINGS_RANGE_HINT);
    if (hint.Loaded())
        SetDlgItemTextW(dialog, kPassCountEditId, hint.Get());
    CheckDlgButton(dialog, kAutomaticCheckBoxId, BST_CHECKED);
}

void OnInitDialog(HWND dialog)
{
    CentreWindowOnScreen(dialog);
    if (PassCountSetting != 0)
        SetDlgItemInt(dialog, kPassCountEditId, static_cast<UINT>(PassCountSetting), FALSE);
    else
        ShowAutomatic(dialog);
}

// BS_CHECKBOX does not toggle itself: the state changes here, together with the edit.
void OnAutomaticClicked(HWND dialog)
{
    if (IsAutomatic(dialog)) {
        HWND edit = GetDlgItem(dialog, kPassCountEditId);
        EnableWindow(edit, TRUE);
        SetDlgItemInt(dialog, kPassCountEditId, 3, FALSE);
        CheckDlgButton(dialog, kAutomaticCheckBoxId, BST_UNCHECKED);
        SetFocus(edit);
    } else {
        ShowAutomatic(dialog);
    }
}

// Keeps the edit within 1..5. The replacement raises EN_CHANGE once more, which finds a
// number in range; its first character is selected so that the next digit typed replaces it.
void OnPassCountChanged(HWND dialog)
{
    UINT value = ReadPassCount(dialog);
    if (value >= kLowestCount && value <= kHighestCount)
        return;
    SetDlgItemInt(dialog, kPassCountEditId, value == 0 ? kLowestCount : kHighestCount, FALSE);
    SendDlgItemMessageW(dialog, kPassCountEditId, EM_SETSEL, 0, 1);
}

void OnOk(HWND dialog)
{
    PassCountSetting = IsAutomatic(dialog) ? 0 : static_cast<int32_t>(ReadPassCount(dialog));
    SaveSettings();
    EndDialog(dialog, 1);
}

void OnCommand(HWND dialog, int id, int code)
{
    switch (id) {
    case IDOK:
        OnOk(dialog);
        break;
    case IDCANCEL:
        EndDialog(dialog, 0);
        break;
    case kAutomaticCheckBoxId:
        OnAutomaticClicked(dialog);
        break;
    case kPassCountEditId:
        if (code == EN_CHANGE)
            OnPassCountChanged(dialog);
        break;
    }
}

}  // namespace

// Every message is reported as not handled, WM_INITDIALOG included.
INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        break;
    case WM_COMMAND:
        OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        break;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        break;
    }
    return FALSE;
}

INT_PTR ShowSettingsDialog()
{
    return ModuleDialogBox(kSettingsDialogId, nullptr, SettingsDialogProc, 0);
}
