// Test host: holds a file or a folder open without sharing, as another program would, until
// told to let go. A folder held so cannot be listed by anyone else.
//   fault_hold_open <path> <ready event> <release event>
// Exits 1 when the path cannot be opened, 0 after the release.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    HANDLE held = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (!ready || !release)
        return 2;
    SetEvent(ready);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    WaitForSingleObject(release, 120000);
    CloseHandle(held);
    return 0;
}
