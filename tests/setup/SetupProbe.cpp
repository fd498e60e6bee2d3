// setupprobe: what a test of the setup program asks of an installed system.
//   setupprobe.exe create            creates the handler through the registry (exit 0 on success)
//   setupprobe.exe window TITLE SECS waits for a top-level window titled TITLE, closes it
//                                    (exit 0 when it appeared)
//   setupprobe.exe present TITLE SECS waits for a top-level window titled TITLE and leaves it
//                                    open (exit 0 when it appeared)
//   setupprobe.exe message TITLE SECS waits for a message box titled TITLE, prints its texts
//                                    and answers OK (exit 0 when it appeared)
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>

#include "ProductGuids.h"

namespace {

int CreateHandler()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    IContextMenu* menu = nullptr;
    HRESULT hr = CoCreateInstance(kEraseContextMenuClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu,
                                  reinterpret_cast<void**>(&menu));
    std::printf("CoCreateInstance: 0x%08lX\n", static_cast<unsigned long>(hr));
    if (menu)
        menu->Release();
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}

HWND WaitForWindow(const wchar_t* title, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        HWND window = FindWindowW(nullptr, title);
        if (window)
            return window;
        Sleep(100);
    }
    std::printf("window not found\n");
    return nullptr;
}

int CloseWindowWhenSeen(const wchar_t* title, int seconds)
{
    HWND window = WaitForWindow(title, seconds);
    if (!window)
        return 1;
    std::printf("window found\n");
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

BOOL CALLBACK PrintChildText(HWND child, LPARAM printed)
{
    wchar_t text[1024] = {};
    if (GetWindowTextW(child, text, 1024) > 0) {
        std::printf("%ls\n", text);
        ++*reinterpret_cast<int*>(printed);
    }
    return TRUE;
}

int AnswerMessageBox(const wchar_t* title, int seconds)
{
    HWND box = WaitForWindow(title, seconds);
    if (!box)
        return 1;
    // The box may be found while it is still making its controls: look again until they
    // have texts (its OK button has one), for a few seconds at most.
    int printed = 0;
    for (int i = 0; i < 50 && printed == 0; ++i) {
        Sleep(100);
        EnumChildWindows(box, PrintChildText, reinterpret_cast<LPARAM>(&printed));
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return printed > 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wcscmp(argv[1], L"create") == 0)
        return CreateHandler();
    if (argc == 4 && std::wcscmp(argv[1], L"window") == 0)
        return CloseWindowWhenSeen(argv[2], _wtoi(argv[3]));
    if (argc == 4 && std::wcscmp(argv[1], L"present") == 0)
        return WaitForWindow(argv[2], _wtoi(argv[3])) ? 0 : 1;
    if (argc == 4 && std::wcscmp(argv[1], L"message") == 0)
        return AnswerMessageBox(argv[2], _wtoi(argv[3]));
    std::fputs("usage: setupprobe.exe create | window|present|message TITLE SECONDS\n", stderr);
    return 2;
}
