// The pass-count setting and its one-byte file, "<common application data>\Nimbrel\Obliva\config.cfg".
#include "Settings.h"

#include <windows.h>
#include <share.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>

#include "Owners.h"

int32_t PassCountSetting;

namespace {

const wchar_t kCompanyFolder[] = L"\\Nimbrel";
const wchar_t kProductFolder[] = L"\\Obliva";
const wchar_t kFileName[] = L"\\config.cfg";

// The common application-data folder, or false when the system reports none. An empty answer
// counts as none: appending to it would give a path on the root of the current drive.
bool GetCommonDataFolder(wchar_t (&path)[MAX_PATH])
{
    path[0] = L'\0';
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, FALSE))
        return false;
    path[MAX_PATH - 1] = L'\0';
    return path[0] != L'\0';
}

// True when the settings file's full path fits the path buffer. A path that does not fit is
// never cut short (a shortened path can name some other file): there is no settings file then.
bool SettingsPathFits(const wchar_t* folder)
{
    size_t length = wcslen(folder) + wcslen(kCompanyFolder) + wcslen(kProductFolder) +
                    wcslen(kFileName);
    return length < MAX_PATH;
}

}  // namespace

void LoadSettings()
{
    PassCountSetting = 0;
    wchar_t path[MAX_PATH];
    UniqueStdioFile file;
    if (GetCommonDataFolder(path) && SettingsPathFits(path)) {
        wcscat(path, kCompanyFolder);
        wcscat(path, kProductFolder);
        wcscat(path, kFileName);
        file.reset(_wfsopen(path, L"rb", _SH_DENYNO));
    }
    if (!file) {
        // Missing, unreadable or unreachable: automatic, and a fresh file is attempted.
        SaveSettings();
        return;
    }
    // Only the first byte counts; an empty file or a byte above 5 means automatic, and the
    // file is left as it is.
    int byte = fgetc(file.get());
    if (byte >= 0 && byte <= 5)
        PassCountSetting = byte;
}

int SaveSettings()
{
    wchar_t path[MAX_PATH];
    if (!GetCommonDataFolder(path) || !SettingsPathFits(path))
        return 1;
    // The folders may exist already; whether the file opens decides.
    wcscat(path, kCompanyFolder);
    CreateDirectoryW(path, nullptr);
    wcscat(path, kProductFolder);
    CreateDirectoryW(path, nullptr);
    wcscat(path, kFileName);
    UniqueStdioFile file(_wfsopen(path, L"wb", _SH_DENYNO));
    if (!file)
        return 1;
    fputc(PassCountSetting & 0xFF, file.get());
    return 0;
}
