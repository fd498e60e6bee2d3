// The road of one erase as the user walks it, for the fault scenarios: the handler object gets
// the selection as a file-drop list, "&Erase" is invoked, a test thread answers the question
// Yes and watches the real progress dialog (pressing Close when the run leaves it open, or
// Cancel when the scenario says so), while the engine's test hook records every file's result,
// the shell notifications and the sounds.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestHooks.h"
#include "EraseResultNames.h"
#include "EraseRun.h"
#include "HandlerFixtures.h"
#include "ModuleServices.h"
#include "ProgressDialog.h"
#include "ScratchFolder.h"
#include "Settings.h"
#include "WindowDriver.h"

namespace faults {

constexpr wchar_t kAllErased[] = L"All selected objects have been erased.";
constexpr wchar_t kCompleted[] = L"Erasing completed.";
constexpr wchar_t kSomeNotErased[] = L"Some of selected objects couldn't be erased.";
constexpr wchar_t kAborted[] = L"Erasing has been aborted.";

// What one run showed and did.
struct RunRecord {
    std::mutex lock;
    std::vector<std::pair<std::wstring, FileResult>> files;  // EraseFile results in order
    std::vector<std::pair<LONG, std::wstring>> notified;  // SHChangeNotify events
    std::vector<std::wstring> sounds;
    std::vector<std::wstring> shownPaths;  // detail texts while the run went on
    // The texts the dialog's status line, detail box and button last received.
    std::wstring status, detail, button;
    bool sawDialog = false;
    bool pressedClose = false;  // the run left the dialog open and the test closed it
    volatile LONG aborted = 0;  // the run was asked to stop
    std::function<void(const wchar_t* path, FileResult result)> onFile;  // on the worker thread
    std::function<void(const wchar_t* path, unsigned pass)> onPass;

    // Empty when the path was never handed to EraseFile.
    std::optional<FileResult> ResultOf(const std::wstring& path)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& f : files)
            if (f.first == path)
                return f.second;
        return std::nullopt;
    }
    bool Announced(const std::wstring& path)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& n : notified)
            if (n.second == path)
                return true;
        return false;
    }
};

inline RunRecord*& CurrentRecord()
{
    static RunRecord* record = nullptr;
    return record;
}

inline bool IsProgress(HWND window)
{
    return WindowText(window) == L"Nimbrel Obliva" && GetDlgItem(window, 206) != NULL;
}

// Sees every text the worker sends to the dialog's controls (they are sent to the thread
// that runs the dialog, where this hook sits), so a dialog that closes by itself is read too.
inline LRESULT CALLBACK TextHook(int code, WPARAM wParam, LPARAM lParam)
{
    RunRecord* record = CurrentRecord();
    if (code == HC_ACTION && record) {
        const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        HWND parent = GetParent(message->hwnd);
        if (message->message == WM_SETTEXT && parent && IsProgress(parent) && message->lParam) {
            const std::wstring text = reinterpret_cast<const wchar_t*>(message->lParam);
            std::lock_guard<std::mutex> hold(record->lock);
            switch (GetDlgCtrlID(message->hwnd)) {
            case 201: record->status = text; break;
            case 206:
                record->detail = text;
                // Until the button says Close, which the run's end writes just before it
                // finishes.
                if (record->button != L"Close")
                    record->shownPaths.push_back(text);
                break;
            case IDCANCEL: record->button = text; break;
            }
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

inline void InstallHooks(RunRecord& record)
{
    CurrentRecord() = &record;
    g_engineTestHooks = EngineTestHooks{};
    g_engineTestHooks.context = &record;
    g_engineTestHooks.fileDone = [](void* c, const wchar_t* path, FileResult result) {
        auto* r = static_cast<RunRecord*>(c);
        {
            std::lock_guard<std::mutex> hold(r->lock);
            r->files.emplace_back(path, result);
        }
        if (r->onFile)
            r->onFile(path, result);
    };
    g_engineTestHooks.passFlushed = [](void* c, const wchar_t* path, unsigned pass) {
        auto* r = static_cast<RunRecord*>(c);
        if (r->onPass)
            r->onPass(path, pass);
    };
    g_engineTestHooks.shellNotified = [](void* c, LONG event, const wchar_t* path) {
        auto* r = static_cast<RunRecord*>(c);
        std::lock_guard<std::mutex> hold(r->lock);
        r->notified.emplace_back(event, path);
    };
    g_engineTestHooks.soundStarted = [](void* c, const wchar_t* sound) {
        auto* r = static_cast<RunRecord*>(c);
        std::lock_guard<std::mutex> hold(r->lock);
        r->sounds.push_back(sound);
    };
    g_engineTestHooks.runAborted = [](void* c) { InterlockedExchange(&static_cast<RunRecord*>(c)->aborted, 1); };
}

inline void RemoveHooks()
{
    g_engineTestHooks = EngineTestHooks{};
    CurrentRecord() = nullptr;
}

// Erases paths the way the user does and fills record. While the dialog is up, duringRun (if
// any) runs on the test thread with the dialog's window; afterwards the thread waits for the
// outcome and presses Close when the dialog does not close by itself.
inline void EraseThroughTheMenu(const std::vector<std::wstring>& paths, RunRecord& record,
                                const std::function<void(HWND)>& duringRun = {})
{
    ASSERT_NE(EraseModule(), nullptr);
    SetModuleInstance(EraseModule());
    HWND owner = CreateWindowExW(0, L"Static", L"fault owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ASSERT_NE(owner, nullptr);
    InstallHooks(record);
    HHOOK textHook = SetWindowsHookExW(WH_CALLWNDPROC, TextHook, NULL, GetCurrentThreadId());

    Handler handler;
    ASSERT_EQ(handler.Select(paths), S_OK);
    volatile LONG returned = 0;
    std::thread driver([&] {
        HWND question = WaitForOwnDialog([](HWND w) {
            return IsMessageBox(w) && WindowText(w).rfind(L"Nimbrel Obliva - selected ", 0) == 0;
        });
        if (!question)
            return;
        PostMessageW(question, WM_COMMAND, IDYES, 0);
        HWND dialog = NULL;
        WaitUntil([&] { return returned || (dialog = FindOwnDialog(IsProgress)) != NULL; }, 60000);
        if (!dialog)
            return;
        record.sawDialog = true;
        if (duringRun)
            duringRun(dialog);
        // The outcome: "Close" on the button; on full success the dialog then goes by itself.
        WaitUntil([&] { return returned || !IsWindow(dialog) || ControlText(dialog, IDCANCEL) == L"Close"; },
                  300000);
        if (WaitUntil([&] { return returned || !IsWindow(dialog); }, 1500))
            return;
        record.pressedClose = true;
        ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
    });
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = MAKEINTRESOURCEA(0);
    info.nShow = SW_SHOWNORMAL;
    EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
    InterlockedExchange(&returned, 1);
    driver.join();
    EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }, 300000)) << "the worker never ended";
    UnhookWindowsHookEx(textHook);
    RemoveHooks();
    DestroyWindow(owner);
    EXPECT_TRUE(record.sawDialog) << "no progress dialog was seen";
}

// The scratch folder and the current directory of one test; the erase leaves nothing under the
// fixed name.
class FaultTest : public ScratchTest {
protected:
    FaultTest() : ScratchTest(L"nf-") {}

    void SetUp() override
    {
        ScratchTest::SetUp();
        PassCountSetting = 0;
        g_jobRunning = 0;
    }
    void TearDown() override
    {
        EXPECT_FALSE(Exists(cwd + L"\\this file has been erased.")) << "an erased file was left under the fixed name";
        ScratchTest::TearDown();
    }

    std::wstring Path(const std::wstring& relative) const { return root + L"\\" + relative; }
    void MakeFolder(const std::wstring& relative)
    {
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + Path(relative)).c_str(), nullptr)) << GetLastError();
    }
    // A file with content of its own, kept to compare later.
    void MakeFile(const std::wstring& relative, size_t size = 300)
    {
        std::vector<uint8_t> bytes = Pattern(size, static_cast<uint8_t>(originals.size() * 13 + 1));
        ASSERT_TRUE(WriteBytes(L"\\\\?\\" + Path(relative), bytes)) << GetLastError();
        originals[Path(relative)] = bytes;
    }
    bool Untouched(const std::wstring& relative)
    {
        bool ok = false;
        std::vector<uint8_t> now = ReadBytes(L"\\\\?\\" + Path(relative), &ok);
        return ok && now == originals[Path(relative)];
    }

    std::map<std::wstring, std::vector<uint8_t>> originals;
};

}  // namespace faults
