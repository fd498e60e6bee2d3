// For tests that drive real windows of their own process from a second thread: finding a
// dialog or message box, reading its controls, answering it.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

inline std::wstring WindowText(HWND window)
{
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

inline std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

inline std::wstring ControlText(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? WindowText(control) : L"<no control>";
}

// Polls until condition() holds; false after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(5);
    }
    return true;
}

struct OwnDialogSearch {
    const std::function<bool(HWND)>* match;
    HWND found;
};

inline BOOL CALLBACK VisitOwnDialog(HWND window, LPARAM argument)
{
    OwnDialogSearch* s = reinterpret_cast<OwnDialogSearch*>(argument);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || ClassOf(window) != L"#32770")
        return TRUE;
    if ((*s->match)(window)) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level dialog-class window of this process that matches, or null.
inline HWND FindOwnDialog(const std::function<bool(HWND)>& match)
{
    OwnDialogSearch search = {&match, NULL};
    EnumWindows(VisitOwnDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline HWND WaitForOwnDialog(const std::function<bool(HWND)>& match, DWORD timeoutMs = 30000)
{
    HWND found = NULL;
    WaitUntil([&] { return (found = FindOwnDialog(match)) != NULL; }, timeoutMs);
    return found;
}

// A message box: a dialog with a Yes, No or OK button and no detail box of the progress
// dialog.
inline bool IsMessageBox(HWND window)
{
    return (GetDlgItem(window, IDYES) || GetDlgItem(window, IDNO) || GetDlgItem(window, IDOK)) &&
           !GetDlgItem(window, 206);
}

// The message of a message box: the text of its static controls that carry any.
inline std::wstring MessageBoxText(HWND box)
{
    std::wstring text;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == L"Static")
            text += WindowText(child);
    }
    return text;
}

// The icon a message box shows: one of the system's shared icons, so it compares equal to
// LoadIconW(NULL, IDI_QUESTION) and the like; null when it shows none.
inline HICON MessageBoxIcon(HWND box)
{
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            return reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    }
    return NULL;
}

// The ids of a message box's buttons, in order.
inline std::vector<int> MessageBoxButtons(HWND box)
{
    std::vector<int> ids;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) == L"Button" && IsWindowVisible(child))
            ids.push_back(GetDlgCtrlID(child));
    }
    return ids;
}

// Clicks a dialog's button until done() holds. A click is a press and release of the mouse
// button, which another window taking the focus in between (other test programs share the
// display) turns into no click at all; so a click that had no effect is repeated.
inline bool ClickUntil(HWND dialog, int buttonId, const std::function<bool()>& done, int attempts = 5)
{
    for (int i = 0; i < attempts; ++i) {
        PostMessageW(GetDlgItem(dialog, buttonId), BM_CLICK, 0, 0);
        if (WaitUntil(done, 3000))
            return true;
    }
    return false;
}
