// Test host: holds a file or a folder open, as another program would, until told to let go.
//   hold_open <path> read|none|all <ready event> <release event>
// "read" shares reading only (no writer can open it); "none" shares nothing, so a folder
// held so cannot be listed by anyone else; "all" shares reading, writing and deletion. Exits 1 when the path cannot be opened, 0 after
// the release.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5)
        return 2;
    DWORD sharing = lstrcmpW(argv[2], L"read") == 0  ? FILE_SHARE_READ
                    : lstrcmpW(argv[2], L"all") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                                     : 0;
    HANDLE held = CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
    if (!ready || !release)
        return 2;
    SetEvent(ready);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    WaitForSingleObject(release, 120000);
    CloseHandle(held);
    return 0;
}
