// Two Explorer windows run their commands on two threads. Whatever the order in which the
// commands, their dialogs and their workers go, one erase runs at a time, no command takes
// over another's selection, and no run reports files as erased that it never saw.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <thread>

#include "EraseJob.h"
#include "HandlerFixtures.h"
#include "ProgressDialog.h"
#include "WindowDriver.h"

namespace {

constexpr wchar_t kStillRunning[] = L"An erase is still running. Wait until it has finished, then try again.";
constexpr DWORD kStepTimeoutMs = 15000;

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(file, "secret content", 14, &written, nullptr);
    CloseHandle(file);
    return written == 14;
}

// Holds the thread until the event is set, while it still answers the messages that other
// threads send to its windows (a window that becomes active tells the one that was), as a
// thread would that is merely slow to get to its next posted message.
void HoldUntil(HANDLE event)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= kStepTimeoutMs)
            return;
        const DWORD woken = MsgWaitForMultipleObjects(1, &event, FALSE, kStepTimeoutMs - spent, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1)
            return;
        MSG msg;
        PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// The moments the hooks hold a thread at, and what the workers found when they started.
struct Interleaving {
    HANDLE firstWorkerDone = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE secondGo = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE secondHeld = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE firstReturned = CreateEventW(NULL, TRUE, FALSE, NULL);
    volatile LONG closeHeld = 0;
    volatile LONG dialogHeld = 0;
    volatile LONG workers = 0;
    volatile LONG workerWithoutRun = 0;  // a worker started while no run was held
    int pathsAtStart[8] = {};
};

Interleaving* g_at;

// The real erase job, watched from outside.
DWORD WINAPI WatchedJob(LPVOID parameter)
{
    const LONG index = InterlockedIncrement(&g_at->workers) - 1;
    if (g_jobRunning == 0)
        InterlockedExchange(&g_at->workerWithoutRun, 1);
    if (index < 8)
        g_at->pathsAtStart[index] = g_eraseState.list ? g_eraseState.list->count : -1;
    const DWORD result = RunEraseJob(parameter);
    if (index == 0)
        SetEvent(g_at->firstWorkerDone);
    return result;
}

// First thread: its worker has ended and posted the dialog's Cancel. Before the dialog gets
// it, the second thread's command goes as far as it can.
LRESULT CALLBACK HoldFirstClose(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_COMMAND && msg->wParam == IDCANCEL &&
        msg->lParam == 0 && InterlockedExchange(&g_at->closeHeld, 1) == 0) {
        HoldUntil(g_at->firstWorkerDone);
        SetEvent(g_at->secondGo);
        HoldUntil(g_at->secondHeld);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// Second thread: its progress dialog is being made, so its command has handed its selection
// to a run. It waits there until the first thread's command has returned.
LRESULT CALLBACK HoldSecondDialog(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
        if (create->hInstance == EraseModule() && !(create->style & WS_CHILD) &&
            InterlockedExchange(&g_at->dialogHeld, 1) == 0) {
            SetEvent(g_at->secondHeld);
            HoldUntil(g_at->firstReturned);
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

CMINVOKECOMMANDINFO Invocation(HWND owner)
{
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = MAKEINTRESOURCEA(0);
    info.nShow = SW_SHOWNORMAL;
    return info;
}

HWND MakeOwner()
{
    return CreateWindowExW(0, L"Static", L"explorer window", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
}

bool IsQuestion(HWND window)
{
    return IsMessageBox(window) && WindowText(window).rfind(L"Nimbrel Obliva - selected ", 0) == 0;
}

bool IsStillRunningBox(HWND window)
{
    return IsMessageBox(window) && MessageBoxText(window) == kStillRunning;
}

bool IsProgressDialog(HWND window)
{
    return WindowText(window) == L"Nimbrel Obliva" && GetDlgItem(window, 206) != NULL;
}

// The user at the screen: says Yes to every question, OK to every refusal, and closes a
// progress dialog that waits on "Close".
struct User {
    HANDLE mayClose = NULL;  // a dialog on "Close" is closed only once this is set
    volatile LONG stop = 0;
    volatile LONG questions = 0;
    volatile LONG refusals = 0;
    std::thread thread;

    void Start()
    {
        thread = std::thread([this] {
            while (!stop) {
                HWND window = FindOwnDialog([](HWND w) { return IsQuestion(w) || IsStillRunningBox(w); });
                if (!window)
                    window = FindOwnDialog(IsProgressDialog);
                if (window && IsQuestion(window)) {
                    InterlockedIncrement(&questions);
                    PostMessageW(window, WM_COMMAND, IDYES, 0);
                    WaitUntil([&] { return !IsWindow(window); }, 5000);
                } else if (window && IsStillRunningBox(window)) {
                    InterlockedIncrement(&refusals);
                    PostMessageW(window, WM_COMMAND, IDOK, 0);
                    WaitUntil([&] { return !IsWindow(window); }, 5000);
                } else if (window && ControlText(window, IDCANCEL) == L"Close" &&
                           WaitForSingleObject(mayClose, 0) == WAIT_OBJECT_0) {
                    Sleep(1000);
                    if (IsWindow(window))
                        ClickUntil(window, IDCANCEL, [&] { return !IsWindow(window); });
                }
                Sleep(5);
            }
        });
    }
    void Stop()
    {
        InterlockedExchange(&stop, 1);
        thread.join();
    }
};

class CommandConcurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(EraseModule(), nullptr);
        g_moduleInstance = EraseModule();
        g_jobRunning = 0;
        g_at = &at;
        SetEraseJobRoutine(WatchedJob);
        folder = ScratchPath(L"nimbrel-two-threads");
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    void TearDown() override
    {
        WaitUntil([] { return g_jobRunning == 0; }, 30000);
        SetEraseJobRoutine(nullptr);
        DeleteFileW(first.c_str());
        DeleteFileW(second.c_str());
        RemoveDirectoryW(folder.c_str());
    }

    Interleaving at;
    std::wstring folder, first, second;
};

// The first run's worker has ended and its dialog has not yet returned when the second
// window's command starts. The second command must not hand its selection to a run that the
// first command then takes for its own, and no worker may run while the run is not held;
// once the first run is over, the second window's erase goes through.
TEST_F(CommandConcurrency, SecondWindowNeverRunsInsideTheEndOfTheFirstRun)
{
    first = folder + L"\\first.bin";
    second = folder + L"\\second.bin";
    ASSERT_TRUE(MakeFile(first));
    ASSERT_TRUE(MakeFile(second));
    User user;
    user.mayClose = at.firstReturned;
    user.Start();

    std::vector<std::wstring> firstLeft, secondLeftAtOnce, secondLeftAtLast;
    std::thread firstWindow([&] {
        HWND owner = MakeOwner();
        Handler handler;
        handler.Select({first});
        HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, HoldFirstClose, NULL, GetCurrentThreadId());
        CMINVOKECOMMANDINFO info = Invocation(owner);
        handler.menu->InvokeCommand(&info);
        UnhookWindowsHookEx(hook);
        firstLeft = handler.Paths();
        SetEvent(at.firstReturned);
        DestroyWindow(owner);
    });
    std::thread secondWindow([&] {
        if (WaitForSingleObject(at.secondGo, 2 * kStepTimeoutMs) != WAIT_OBJECT_0)
            return;
        HWND owner = MakeOwner();
        Handler handler;
        handler.Select({second});
        HHOOK hook = SetWindowsHookExW(WH_CBT, HoldSecondDialog, NULL, GetCurrentThreadId());
        CMINVOKECOMMANDINFO info = Invocation(owner);
        handler.menu->InvokeCommand(&info);
        UnhookWindowsHookEx(hook);
        secondLeftAtOnce = handler.Paths();
        SetEvent(at.secondHeld);  // refused: the command has returned without a run
        // The same window tries again once the first run is over.
        WaitForSingleObject(at.firstReturned, 2 * kStepTimeoutMs);
        WaitUntil([] { return g_jobRunning == 0; }, kStepTimeoutMs);
        handler.menu->InvokeCommand(&info);
        secondLeftAtLast = handler.Paths();
        DestroyWindow(owner);
    });
    firstWindow.join();
    secondWindow.join();
    EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }, kStepTimeoutMs));
    user.Stop();

    ASSERT_EQ(at.closeHeld, 1) << "the first worker's close was never held back";
    EXPECT_TRUE(firstLeft.empty()) << "the first command took a selection back after its run: "
                                   << ::testing::PrintToString(firstLeft);
    EXPECT_EQ(at.workerWithoutRun, 0) << "a worker ran while no run held the erase state";
    for (LONG i = 0; i < at.workers && i < 8; ++i)
        EXPECT_GT(at.pathsAtStart[i], 0) << "worker " << i << " started on an empty selection";
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(user.refusals, 1) << "the second window is told that an erase is running";
    EXPECT_EQ(secondLeftAtOnce, std::vector<std::wstring>{second}) << "a refused command keeps its selection";
    EXPECT_TRUE(secondLeftAtLast.empty());
    EXPECT_FALSE(Exists(second)) << "the second window's file was never erased";
    EXPECT_EQ(at.workers, 2);
}

}  // namespace
