// The Windows half of the race from outside Wine (tests/engine/race-outside-wine.sh): round after
// round it erases the folder that the script has built, while the script swaps folders and
// files of that tree, and the folders above it, for links to a folder outside it. For each
// round the script writes ready-<n>; the program looks the folder up, says so with
// looked-<n>, erases what it found and answers with result-<n>: 0 when the erase
// erased the folder, otherwise what it said instead (Folder CannotRemove, Missing...). The
// file stop, or a minute without a round, ends it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "DeviceKind.h"
#include "EraseResultNames.h"
#include "EraseRun.h"
#include "FolderWalker.h"
#include "ProgressView.h"
#include "SelectedPath.h"
#include "Settings.h"

namespace {

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteResult(const std::wstring& path, const PathResult& result)
{
    const std::wstring temporary = path + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%s\n", result.Erased() ? "0" : Describe(result).c_str());
    DWORD written = 0;
    const bool ok = WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) && written == DWORD(length);
    CloseHandle(file);
    // Renamed into place whole, so that the script never reads half a result.
    return ok && MoveFileW(temporary.c_str(), path.c_str());
}

// An empty file whose name alone tells the script something.
bool WriteMark(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: race_eraser <folder of the race, as a Windows path>\n");
        return 2;
    }
    const std::wstring base = argv[1];
    const std::wstring selected = base + L"\\chain\\p1\\p2\\sel";
    PassCountSetting = 1;
    for (int round = 1;; ++round) {
        const std::wstring ready = base + L"\\ready-" + std::to_wstring(round);
        int waited = 0;
        while (!Exists(ready) && !Exists(base + L"\\stop")) {
            if (++waited > 6000)
                return 3;
            Sleep(10);
        }
        if (!Exists(ready))
            return 0;
        SilentProgressView view;
        RunControl control(view);
        // Looked up first, then told to the script: its swaps begin only once the selected
        // path has been found, since a swap above it before that changes what the path
        // selects rather than racing the erase of what it selected.
        SelectedItem item;
        LookUpSelected(selected.c_str(), item);
        if (!WriteMark(base + L"\\looked-" + std::to_wstring(round)))
            return 4;
        const PathResult result = EraseSelected(item, selected.c_str(), control, nullptr, DeviceKind::Unknown);
        if (!WriteResult(base + L"\\result-" + std::to_wstring(round), result))
            return 4;
    }
}
