// A file or folder held open by another process (hold_open.exe beside the test program) for
// as long as the object lives: sharing reading only, sharing nothing, or sharing everything
// (reading, writing and deletion, as an indexer or a virus scanner does).
#pragma once
#include <windows.h>

#include <string>

#include "TestPaths.h"

enum class HoldSharing { Read, None, All };

class HeldOpen {
public:
    explicit HeldOpen(const std::wstring& path, HoldSharing sharing = HoldSharing::None)
    {
        std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++s_counter);
        std::wstring readyName = L"nimbrel-hold-ready-" + tag;
        std::wstring releaseName = L"nimbrel-hold-release-" + tag;
        m_ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
        m_release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
        std::wstring command = L"\"" + BinaryPath(L"hold_open.exe") + L"\" \"" + path + L"\" " +
                               (sharing == HoldSharing::Read ? L"read " : sharing == HoldSharing::All ? L"all " : L"none ") + readyName + L" " +
                               releaseName;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_process)) {
            CloseHandle(m_process.hThread);
            HANDLE both[] = {m_ready, m_process.hProcess};
            WaitForMultipleObjects(2, both, FALSE, 30000);
            DWORD code = 0;
            m_holding = WaitForSingleObject(m_ready, 0) == WAIT_OBJECT_0 &&
                        GetExitCodeProcess(m_process.hProcess, &code) && code == STILL_ACTIVE;
        }
    }
    ~HeldOpen()
    {
        SetEvent(m_release);
        if (m_process.hProcess) {
            WaitForSingleObject(m_process.hProcess, 30000);
            CloseHandle(m_process.hProcess);
        }
        CloseHandle(m_ready);
        CloseHandle(m_release);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool Holding() const { return m_holding; }

private:
    static inline int s_counter = 0;
    HANDLE m_ready = nullptr;
    HANDLE m_release = nullptr;
    PROCESS_INFORMATION m_process{};
    bool m_holding = false;
};
