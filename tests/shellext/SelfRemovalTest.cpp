// DllDelayedSelfErase through the system's rundll32: the deletion it schedules is always the
// system directory's Erase.dll, whatever the name and folder of the DLL that was called.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Owners.h"
#include "Registrar.h"
#include "TestPaths.h"

namespace {

// The system reads PendingFileRenameOperations under this key at boot. Each operation is a pair of
// strings, source then target, and an empty target means deletion.
const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPending[] = L"PendingFileRenameOperations";

// present false means the value did not exist, so restoring it deletes the value instead of
// writing it.
struct SavedValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

SavedValue ReadPending()
{
    SavedValue value;
    DWORD bytes = 0;
    // The first call with no buffer asks only for the size. The second resize trims to the bytes
    // actually returned. A missing value leaves present false.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPending, RRF_RT_ANY, &value.type, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return value;
    value.data.resize(bytes);
    value.present = RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPending, RRF_RT_ANY, &value.type,
                                 value.data.data(), &bytes) == ERROR_SUCCESS;
    value.data.resize(bytes);
    return value;
}

void WritePending(const SavedValue& value)
{
    UniqueRegKey key;
    // Opening this key for writing under HKEY_LOCAL_MACHINE needs administrator rights.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, key.put()), ERROR_SUCCESS);
    if (value.present)
        RegSetValueExW(key.get(), kPending, 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
    else
        RegDeleteValueW(key.get(), kPending);
}

// The strings of the multi-string value, empty ones included (a deletion's empty target).
std::vector<std::wstring> PendingStrings(const SavedValue& value)
{
    std::vector<std::wstring> strings;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(value.data.data());
    size_t count = value.data.size() / sizeof(wchar_t);
    size_t start = 0;
    // Every null ends a string, so the trailing double null adds empty strings. For example,
    // "A\0\0\0" gives "A", "" and "". The pair loop in ScheduledDeletions stops before the
    // unpaired last one.
    for (size_t i = 0; i < count; ++i) {
        if (text[i] == 0) {
            strings.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return strings;
}

DWORD RunProgram(const std::wstring& commandLine)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line buffer, so it gets a mutable copy.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
        return 0xFFFFFFFF;
    // The wait is at most two minutes. 0xFFFFFFFF is returned when the process cannot be started.
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

class SelfRemoval : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The existing value is saved and then cleared, so only operations scheduled by this test
        // are counted. TearDown writes the saved value back.
        saved = ReadPending();
        WritePending(SavedValue{});
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir = std::wstring(temp) + L"elsewhere";
        CreateDirectoryW(dir.c_str(), nullptr);
        wchar_t system[MAX_PATH];
        GetSystemDirectoryW(system, MAX_PATH);
        expected = std::wstring(L"\\??\\") + system + L"\\Erase.dll";
    }
    void TearDown() override
    {
        WritePending(saved);
        for (const std::wstring& file : copies)
            DeleteFileW(file.c_str());
        RemoveDirectoryW(dir.c_str());
    }

    // Counts the scheduled deletions (empty target) of the system directory's Erase.dll.
    int ScheduledDeletions()
    {
        std::vector<std::wstring> strings = PendingStrings(ReadPending());
        int found = 0;
        // Every pair that is not a deletion of the expected file is reported as a failure, not
        // just skipped.
        for (size_t i = 0; i + 1 < strings.size(); i += 2) {
            if (lstrcmpiW(strings[i].c_str(), expected.c_str()) == 0 && strings[i + 1].empty())
                ++found;
            else
                ADD_FAILURE() << "something else was scheduled: " << ::testing::PrintToString(strings[i]) << " -> "
                              << ::testing::PrintToString(strings[i + 1]);
        }
        return found;
    }

    SavedValue saved;
    std::wstring dir;
    std::wstring expected;
    std::vector<std::wstring> copies;
};

TEST_F(SelfRemoval, Rundll32SchedulesTheSystemDirectorysEraseDllWhateverTheCalledFile)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring rundll32 = std::wstring(system) + L"\\rundll32.exe";
    const std::wstring names[] = {L"Erase.dll", L"Other Name.dll"};
    int runs = 0;
    // The value is not cleared between runs, so the count must grow by one per run. The renamed
    // copy in another folder must still schedule the system directory's Erase.dll.
    for (const std::wstring& name : names) {
        std::wstring copy = dir + L"\\" + name;
        ASSERT_TRUE(CopyFileW(BinaryPath(L"Erase.dll").c_str(), copy.c_str(), FALSE)) << GetLastError();
        copies.push_back(copy);
        RunProgram(L"\"" + rundll32 + L"\" \"" + copy + L"\",DllDelayedSelfErase");
        ++runs;
        EXPECT_EQ(ScheduledDeletions(), runs) << "after calling " << ::testing::PrintToString(copy);
    }
}

}  // namespace
