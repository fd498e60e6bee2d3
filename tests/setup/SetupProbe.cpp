// setupprobe: what a test of the setup program asks of an installed system.
//   setupprobe.exe create            creates the handler through the registry (exit 0 on success)
//   setupprobe.exe window TITLE SECS waits for a top-level window titled TITLE, closes it
//                                    (exit 0 when it appeared)
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>

#include "ProductGuids.h"

namespace {

int CreateHandler()
{
    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)))
        return 3;
    IContextMenu* menu = nullptr;
    HRESULT hr = CoCreateInstance(kEraseContextMenuClassId, NULL, CLSCTX_INPROC_SERVER, IID_IContextMenu,
                                  reinterpret_cast<void**>(&menu));
    std::printf("CoCreateInstance: 0x%08lX\n", static_cast<unsigned long>(hr));
    if (menu)
        menu->Release();
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}

int CloseWindowWhenSeen(const wchar_t* title, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        HWND window = FindWindowW(NULL, title);
        if (window) {
            std::printf("window found\n");
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        Sleep(100);
    }
    std::printf("window not found\n");
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wcscmp(argv[1], L"create") == 0)
        return CreateHandler();
    if (argc == 4 && std::wcscmp(argv[1], L"window") == 0)
        return CloseWindowWhenSeen(argv[2], _wtoi(argv[3]));
    std::fputs("usage: setupprobe.exe create | window TITLE SECONDS\n", stderr);
    return 2;
}
