// Where a Windows test program finds the deliverables: the build puts every program and
// DLL into one folder, so they sit next to the running test.
#pragma once
#include <windows.h>

#include <string>

inline std::wstring BinaryDirectory()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring dir(path, length);
    size_t slash = dir.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : dir.substr(0, slash);
}

inline std::wstring BinaryPath(const wchar_t* name)
{
    return BinaryDirectory() + L"\\" + name;
}
