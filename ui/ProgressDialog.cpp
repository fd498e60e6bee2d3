#include "ProgressDialog.h"

#include <commctrl.h>
#include <mmsystem.h>

#include <new>

#include "CentreWindow.h"
#include "EraseJob.h"
#include "EraseState.h"
#include "ModuleServices.h"
#include "ProgressView.h"

namespace {

// The engine's view of the dialog recorded in EraseState. Called on the worker thread:
// SetDlgItemTextW and ShowWindow on a window of another thread are sent to that thread and
// wait until it has handled them, so each text is copied before the call returns. After an
// early close the window is gone and these calls fail without effect.
class DialogProgressView final : public ProgressView {
public:
    void SetStatusText(const wchar_t* text) override { SetDlgItemTextW(g_eraseState.dialog, kStatusLineId, text); }
    void SetDetailText(const wchar_t* text) override { SetDlgItemTextW(g_eraseState.dialog, kDetailBoxId, text); }
    void SetCancelText(const wchar_t* text) override { SetDlgItemTextW(g_eraseState.dialog, IDCANCEL, text); }
    void HideDialog() override { ShowWindow(g_eraseState.dialog, SW_HIDE); }
    void ShowDialog() override { ShowWindow(g_eraseState.dialog, SW_SHOW); }
    int AskYesNo(const wchar_t* text, const wchar_t* caption) override
    {
        return MessageBoxW(g_eraseState.dialog, text, caption, MB_YESNO | MB_ICONWARNING);
    }
    void RequestClose() override { PostMessageW(g_eraseState.dialog, WM_COMMAND, IDCANCEL, 0); }
    // Costs the worker a division and, when the bar is to move and no move is already on its
    // way, one posted message: it never waits for the dialog's thread. The dialog's thread
    // takes the latest position when the message arrives, so moves come together there.
    void SetProgress(uint64_t done, uint64_t total) override
    {
        const LONG position = ScaledPosition(done, total);
        if (InterlockedExchange(&m_position, position) == position)
            return;
        HWND dialog = static_cast<HWND>(InterlockedCompareExchangePointer(&m_window, nullptr, nullptr));
        if (dialog && InterlockedExchange(&m_movePending, 1) == 0)
            PostMessageW(dialog, kMoveBarMessage, 0, 0);
    }

    static constexpr UINT kMoveBarMessage = WM_APP + 1;

    // The dialog's thread, when the dialog opens: the bar empty, the window addressable.
    void Attach(HWND dialog)
    {
        InterlockedExchange(&m_position, 0);
        InterlockedExchange(&m_movePending, 0);
        SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETRANGE32, 0, kProgressBarRange);
        SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETPOS, 0, 0);
        InterlockedExchangePointer(&m_window, dialog);
    }
    // The dialog's thread, before the dialog ends: after an early close the worker goes on,
    // and its moves must not be posted to a window that is gone (its handle may even come
    // back for another window). A move read just before this goes to a window that still
    // exists or fails on a handle that no longer does.
    void Detach() { InterlockedExchangePointer(&m_window, nullptr); }
    // The dialog's thread, on kMoveBarMessage.
    void MoveBar(HWND dialog)
    {
        InterlockedExchange(&m_movePending, 0);
        SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(m_position), 0);
    }

private:
    static LONG ScaledPosition(uint64_t done, uint64_t total)
    {
        if (done >= total)
            return kProgressBarRange;
        // done < total, so both quotients stay below the range and nothing overflows.
        if (total <= UINT64_MAX / kProgressBarRange)
            return static_cast<LONG>(done * kProgressBarRange / total);
        return static_cast<LONG>(done / (total / kProgressBarRange + 1));
    }

    volatile LONG m_position = 0;
    volatile LONG m_movePending = 0;
    PVOID volatile m_window = nullptr;
};

DialogProgressView g_dialogView;
LPTHREAD_START_ROUTINE g_jobRoutine = RunEraseJob;

// What the worker is handed: the routine to run and its own reference on the module that
// holds the code, which it drops as it exits.
struct WorkerStart {
    LPTHREAD_START_ROUTINE routine;
    HMODULE module;
};

// How long the worker waits at its end for a sound to finish; the click lasts 21 ms.
constexpr int kSoundWaitMs = 1000;

// The last file's click may still be playing when the job returns: winmm plays it on a thread
// of its own, reading it from this module's resources. The module must not go before that
// sound has ended, nor winmm, which this module may be the only one to have brought into the
// host: once loaded, winmm stays for the life of the process.
void LetTheLastSoundEnd()
{
    HMODULE winmm = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"winmm.dll", &winmm);
    // No sound with SND_NOSTOP stops nothing: the call fails while a sound still plays. A
    // sound that plays on past the wait is not this module's click.
    for (int waited = 0; waited < kSoundWaitMs && !PlaySoundW(nullptr, nullptr, SND_NOSTOP); waited += 10)
        Sleep(10);
}

DWORD WINAPI WorkerMain(LPVOID parameter)
{
    const WorkerStart start = *static_cast<WorkerStart*>(parameter);
    delete static_cast<WorkerStart*>(parameter);
    const DWORD result = start.routine(nullptr);
    LetTheLastSoundEnd();
    FreeLibraryAndExitThread(start.module, result);
    return result;
}

// After an early close Explorer may release the handler and unload the DLL while the job
// still runs, so the worker holds the module from before its thread exists: between
// CreateThread and the thread's first instruction nothing else would keep the code mapped.
bool StartWorker(LPTHREAD_START_ROUTINE routine)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WorkerMain),
                            &module))
        return false;
    WorkerStart* start = new (std::nothrow) WorkerStart{routine, module};
    HANDLE worker = start ? g_progressDialogSystem.createThread(nullptr, 0, WorkerMain, start, 0, nullptr) : nullptr;
    if (!worker) {
        delete start;
        FreeLibrary(module);
        return false;
    }
    CloseHandle(worker);
    return true;
}

void OnInitDialog(HWND dialog, ProgressRun* run)
{
    CentreWindowOnScreen(dialog);
    g_eraseState.abort = 0;
    g_eraseState.finished = 0;
    // Recorded before the worker starts: it writes into the controls from its first file on.
    g_eraseState.dialog = dialog;
    g_dialogView.Attach(dialog);
    SetProgressView(&g_dialogView);
    // The routine travels with the run: a run of one kind never starts another's routine.
    const bool started = StartWorker(run && run->routine ? run->routine : g_jobRoutine);
    if (run)
        run->workerStarted = started;
    if (!started) {
        // No worker will ever write the outcome: the dialog says so itself, and its one button
        // closes it at the first press.
        SetDlgItemTextW(dialog, kStatusLineId, L"The erase could not be started.");
        SetDlgItemTextW(dialog, IDCANCEL, L"Close");
        g_eraseState.finished = 1;
    }
}

void OnCancel(HWND dialog)
{
    if (g_eraseState.finished || g_eraseState.abort) {
        g_dialogView.Detach();
        EndDialog(dialog, 0);
    }
    else
        g_eraseState.abort = 1;
}

}  // namespace

ProgressDialogSystem g_progressDialogSystem = {CreateThread};

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog, reinterpret_cast<ProgressRun*>(lParam));
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            OnCancel(dialog);
        break;
    case WM_DESTROY:
        // However the window goes (its owner may take it along), the worker stops moving it.
        g_dialogView.Detach();
        break;
    case DialogProgressView::kMoveBarMessage:
        g_dialogView.MoveBar(dialog);
        break;
    }
    return FALSE;
}

bool RunProgressDialog(HWND owner, LPTHREAD_START_ROUTINE routine)
{
    // This call's own record: a dialog of another thread never writes into it.
    ProgressRun run = {false, routine};
    ModuleDialogBox(kProgressDialogId, owner, ProgressDialogProc, reinterpret_cast<LPARAM>(&run));
    return run.workerStarted;
}

void SetEraseJobRoutine(LPTHREAD_START_ROUTINE routine)
{
    g_jobRoutine = routine ? routine : RunEraseJob;
}
