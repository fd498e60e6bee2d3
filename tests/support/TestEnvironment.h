// What the wrapper scripts tell a Windows test program through its environment, and the
// small disk some of them mount (tests/support/with-small-disk.sh).
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The variable's text; empty when it is not set (or too long to be one of ours).
inline std::wstring Environment(const wchar_t* name)
{
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// The small disk's drive ("S:"), or empty with why it is missing in *why.
inline std::wstring SmallDisk(std::string* why)
{
    const std::wstring disk = Environment(L"NIMBREL_SMALL_DISK");
    if (disk.empty() && why) {
        const std::wstring missing = Environment(L"NIMBREL_SMALL_DISK_MISSING");
        *why = "no small disk: " + std::string(missing.begin(), missing.end());
    }
    return disk;
}

// A fixture whose tests need the small disk: where the wrapper could not mount one, each test
// is skipped with the reason before the base fixture sets anything up. A fixture built on it
// returns from its own SetUp when IsSkipped().
template <class Base>
class OnSmallDisk : public Base {
protected:
    void SetUp() override
    {
        std::string why;
        disk = SmallDisk(&why);
        if (disk.empty())
            GTEST_SKIP() << why;
        Base::SetUp();
    }

    std::wstring disk;  // "S:"
};

// The names in a folder, "." and ".." left out.
inline std::vector<std::wstring> FolderEntries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}
