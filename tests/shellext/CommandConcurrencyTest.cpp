// Two Explorer windows run their commands on two threads. Whatever the order in which the
// commands, their dialogs and their workers go, one erase runs at a time, no command takes
// over another's selection, and no run reports files as erased that it never saw.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "EraseJob.h"
#include "HandlerFixtures.h"
#include "ModuleServices.h"
#include "ProgressDialog.h"
#include "WindowDriver.h"

namespace {

constexpr wchar_t kStillRunning[] = L"An erase or a free-space clean is still running. Wait until it has finished, then try again.";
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
    volatile LONG active = 0;            // workers inside the erase job right now
    volatile LONG mostActive = 0;
    volatile LONG workerWithoutRun = 0;  // a worker started while no run was held
    volatile LONG emptyStarts = 0;       // a worker started on an empty selection
    bool holdLaterWorkers = false;       // workers after the first wait for the first command
};

Interleaving* g_at;

// The real erase job, watched from outside.
RunResult WatchedJob(EraseRun& run)
{
    const LONG index = InterlockedIncrement(&g_at->workers) - 1;
    const LONG active = InterlockedIncrement(&g_at->active);
    for (LONG most = g_at->mostActive; active > most; most = g_at->mostActive)
        InterlockedCompareExchange(&g_at->mostActive, active, most);
    if (g_jobRunning == 0)
        InterlockedIncrement(&g_at->workerWithoutRun);
    if (run.selection.count == 0)
        InterlockedIncrement(&g_at->emptyStarts);
    if (index > 0 && g_at->holdLaterWorkers)
        WaitForSingleObject(g_at->firstReturned, kStepTimeoutMs);
    RunResult result = RunEraseJob(run);
    InterlockedDecrement(&g_at->active);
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

// Second thread, the other way: its progress dialog has started its run (cleared the flags
// and recorded its window), and the first thread's dialog now gets its worker's close.
LRESULT CALLBACK ReleaseAfterSecondDialogStarts(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG &&
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(call->hwnd, GWLP_HINSTANCE)) == EraseModule())
        SetEvent(g_at->secondHeld);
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

struct DialogSearch {
    bool (*match)(HWND);
    std::vector<HWND> found;
};

BOOL CALLBACK CollectOwnDialog(HWND window, LPARAM argument)
{
    DialogSearch* search = reinterpret_cast<DialogSearch*>(argument);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
        search->match(window))
        search->found.push_back(window);
    return TRUE;
}

// Every visible dialog-class window of this process that matches.
std::vector<HWND> OwnDialogs(bool (*match)(HWND))
{
    DialogSearch search = {match, {}};
    EnumWindows(CollectOwnDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The user at the screen: says Yes to every question and OK to every refusal, and presses
// Close on a progress dialog that has shown it for a second. The user never waits on one
// window: a window held by a test hook does not keep the others from being answered.
struct User {
    volatile LONG stop = 0;
    volatile LONG questions = 0;
    volatile LONG refusals = 0;
    std::thread thread;

    void Start()
    {
        thread = std::thread([this] {
            std::set<HWND> answered;
            std::map<HWND, DWORD> closeShown, pressed;
            while (!stop) {
                for (HWND box : OwnDialogs(IsQuestion))
                    if (answered.insert(box).second) {
                        InterlockedIncrement(&questions);
                        PostMessageW(box, WM_COMMAND, IDYES, 0);
                    }
                for (HWND box : OwnDialogs(IsStillRunningBox))
                    if (answered.insert(box).second) {
                        InterlockedIncrement(&refusals);
                        PostMessageW(box, WM_COMMAND, IDOK, 0);
                    }
                const DWORD now = GetTickCount();
                for (HWND dialog : OwnDialogs(IsProgressDialog)) {
                    if (ControlText(dialog, IDCANCEL) != L"Close")
                        continue;
                    const DWORD since = closeShown.emplace(dialog, now).first->second;
                    auto last = pressed.find(dialog);
                    if (now - since >= 1000 && (last == pressed.end() || now - last->second >= 1000)) {
                        PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
                        pressed[dialog] = now;
                    }
                }
                for (auto it = answered.begin(); it != answered.end();)
                    it = IsWindow(*it) ? std::next(it) : answered.erase(it);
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
        SetModuleInstance(EraseModule());
        g_jobRunning = 0;
        g_at = &at;
        g_progressDialogSystem.runJob = WatchedJob;
        folder = ScratchPath(L"nimbrel-two-threads");
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    void TearDown() override
    {
        WaitUntil([] { return g_jobRunning == 0; }, 30000);
        g_progressDialogSystem.runJob = RunJobOfItsKind;
        DeleteFileW(first.c_str());
        DeleteFileW(second.c_str());
        RemoveDirectoryW(folder.c_str());
    }

    Interleaving at;
    std::wstring folder, first, second;
};

// Where the second window's command is held while the first dialog still has its worker's
// close to handle.
enum class SecondHeld {
    // its dialog is being made, until the first command has returned: the first command then
    // finds out whether its own worker started
    AtItsDialogsCreation,
    // its dialog has started its run, and its worker waits for the first command: the first
    // dialog's Cancel then meets the second run's flags
    AfterItsDialogStarted,
};

class CommandConcurrencyAtEnd : public CommandConcurrency, public ::testing::WithParamInterface<SecondHeld> {};

// The first run's worker has ended and its dialog has not yet returned when the second
// window's command starts. The second command must not hand its selection to a run that the
// first command then takes for its own or that the first dialog's Cancel aborts, and no worker
// may run while the run is not held; once the first run is over, the second window's erase
// goes through.
TEST_P(CommandConcurrencyAtEnd, SecondWindowNeverRunsInsideTheEndOfTheFirstRun)
{
    at.holdLaterWorkers = GetParam() == SecondHeld::AfterItsDialogStarted;
    first = folder + L"\\first.bin";
    second = folder + L"\\second.bin";
    ASSERT_TRUE(MakeFile(first));
    ASSERT_TRUE(MakeFile(second));
    User user;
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
        HHOOK hook = GetParam() == SecondHeld::AtItsDialogsCreation
                         ? SetWindowsHookExW(WH_CBT, HoldSecondDialog, NULL, GetCurrentThreadId())
                         : SetWindowsHookExW(WH_CALLWNDPROCRET, ReleaseAfterSecondDialogStarts, NULL,
                                             GetCurrentThreadId());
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
    EXPECT_EQ(at.emptyStarts, 0) << "a worker started on an empty selection";
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(user.refusals, 1) << "the second window is told that an erase is running";
    EXPECT_EQ(secondLeftAtOnce, std::vector<std::wstring>{second}) << "a refused command keeps its selection";
    EXPECT_TRUE(secondLeftAtLast.empty());
    EXPECT_FALSE(Exists(second)) << "the second window's file was never erased";
    EXPECT_EQ(at.workers, 2);
}

INSTANTIATE_TEST_SUITE_P(BothHolds, CommandConcurrencyAtEnd,
                         ::testing::Values(SecondHeld::AtItsDialogsCreation, SecondHeld::AfterItsDialogStarted),
                         [](const ::testing::TestParamInfo<SecondHeld>& info) {
                             return info.param == SecondHeld::AtItsDialogsCreation ? "AtItsDialogsCreation"
                                                                                   : "AfterItsDialogStarted";
                         });

// Three windows erase over and over, with no timing forced. Whichever way their commands,
// dialogs and workers interleave, one worker runs at a time, always inside a held run and
// over a selection of its own, and every command either erases its file or is refused and
// keeps it.
TEST_F(CommandConcurrency, ThreeWindowsAtRandomKeepOneEraseAtATime)
{
    constexpr int kWindows = 3;
    constexpr int kRounds = 8;
    User user;
    user.Start();
    volatile LONG erased = 0, refused = 0, inconsistent = 0;
    std::vector<std::thread> windows;
    for (int w = 0; w < kWindows; ++w)
        windows.emplace_back([&, w] {
            HWND owner = MakeOwner();
            unsigned pause = GetTickCount() + 7919u * static_cast<unsigned>(w);
            for (int round = 0; round < kRounds; ++round) {
                const std::wstring path =
                    folder + L"\\window" + std::to_wstring(w) + L"-" + std::to_wstring(round) + L".bin";
                if (!MakeFile(path)) {
                    InterlockedIncrement(&inconsistent);
                    continue;
                }
                Handler handler;
                handler.Select({path});
                pause = pause * 1103515245u + 12345u;
                Sleep((pause >> 16) % 40);
                CMINVOKECOMMANDINFO info = Invocation(owner);
                handler.menu->InvokeCommand(&info);
                const std::vector<std::wstring> left = handler.Paths();
                if (left.empty() && !Exists(path)) {
                    InterlockedIncrement(&erased);
                } else if (left == std::vector<std::wstring>{path} && Exists(path)) {
                    InterlockedIncrement(&refused);
                    DeleteFileW(path.c_str());
                } else {
                    InterlockedIncrement(&inconsistent);
                    DeleteFileW(path.c_str());
                }
            }
            DestroyWindow(owner);
        });
    for (auto& window : windows)
        window.join();
    EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }, kStepTimeoutMs));
    user.Stop();

    EXPECT_EQ(inconsistent, 0) << "a command lost its selection without erasing its file, or the reverse";
    EXPECT_EQ(erased + refused, kWindows * kRounds);
    EXPECT_GT(erased, 0);
    EXPECT_EQ(at.workers, erased) << "one worker for each erase, none for a refusal";
    EXPECT_EQ(at.mostActive, 1) << "two erase jobs ran at once";
    EXPECT_EQ(at.workerWithoutRun, 0);
    EXPECT_EQ(at.emptyStarts, 0);
}

}  // namespace
