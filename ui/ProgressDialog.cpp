#include "ProgressDialog.h"

#include <commctrl.h>
#include <mmsystem.h>

#include <new>
#include <utility>

#include "CentreWindow.h"
#include "EraseJob.h"
#include "ModuleServices.h"
#include "ModuleText.h"
#include "RunEnd.h"
#include "TextIds.h"

namespace {

constexpr UINT kMoveBarMessage = WM_APP + 1;
// Sent by the worker once the run's last words are written; the worker waits until the
// dialog's thread has handled it (or the window is gone) before it frees the run.
constexpr UINT kRunFinishedMessage = WM_APP + 2;

LONG ScaledPosition(uint64_t done, uint64_t total)
{
    if (done >= total)
        return kProgressBarRange;
    // done < total, so both quotients stay below the range and nothing overflows.
    if (total <= UINT64_MAX / kProgressBarRange)
        return static_cast<LONG>(done * kProgressBarRange / total);
    return static_cast<LONG>(done / (total / kProgressBarRange + 1));
}

// What the worker is handed: the run, and its own reference on the module that holds the
// code, which it drops as it exits.
struct WorkerStart {
    UniqueDialogRun run;
    UniqueModule module;
};

void DeleteWorkerStart(WorkerStart* start)
{
    delete start;
}
using UniqueWorkerStart = UniqueAny<CloseTraits<WorkerStart*, DeleteWorkerStart>>;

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

// Runs the run's job and writes its end; the run goes before the one-run claim is given up,
// so that a run started after it never meets it.
void RunToItsEnd(UniqueDialogRun run)
{
    DialogRun& dialogRun = *run.get();
    const RunResult result = g_progressDialogSystem.runJob(dialogRun.run);
    ShowRunEnd(dialogRun.view, result);
}

DWORD WINAPI WorkerMain(LPVOID parameter)
{
    UniqueWorkerStart start(static_cast<WorkerStart*>(parameter));
    UniqueModule module = std::move(start.get()->module);
    UniqueDialogRun run = std::move(start.get()->run);
    start.reset();
    RunToItsEnd(std::move(run));
    InterlockedExchange(&g_jobRunning, 0);
    LetTheLastSoundEnd();
    // The module's reference is given back by the call that ends the thread: code of the
    // module may not run after it.
    FreeLibraryAndExitThread(module.release(), 0);
    return 0;
}

// After an early close Explorer may release the handler and unload the DLL while the job
// still runs, so the worker holds the module from before its thread exists: between
// CreateThread and the thread's first instruction nothing else would keep the code mapped.
// The run goes to the worker only when its thread exists; otherwise it stays with run.
bool StartWorker(UniqueDialogRun& run)
{
    UniqueModule module;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WorkerMain),
                            module.put()))
        return false;
    UniqueWorkerStart start(new (std::nothrow) WorkerStart{});
    if (!start)
        return false;
    start.get()->module = std::move(module);
    start.get()->run = std::move(run);
    UniqueHandle worker(g_progressDialogSystem.createThread(nullptr, 0, WorkerMain, start.get(), 0, nullptr));
    if (!worker) {
        run = std::move(start.get()->run);
        return false;
    }
    start.release();
    return true;
}

ProgressRun* RecordOf(HWND dialog)
{
    return reinterpret_cast<ProgressRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The dialog lets go of the run: from here on the worker may free it at any moment.
void LetGoOfRun(ProgressRun& record)
{
    if (!record.run)
        return;
    record.run->view.Detach();
    record.run = nullptr;
}

void OnInitDialog(HWND dialog, ProgressRun* record)
{
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    CentreWindowOnScreen(dialog);
    DialogRun* run = record && record->owner ? record->owner->get() : nullptr;
    bool started = false;
    if (run) {
        // Attached before the worker starts: it writes into the controls from its first file on.
        record->run = run;
        run->view.Attach(dialog);
        started = StartWorker(*record->owner);
    }
    if (!record)
        return;
    record->workerStarted = started;
    if (!started) {
        // No worker will ever write the outcome: the dialog says so itself, and its one button
        // closes it at the first press.
        LetGoOfRun(*record);
        SetDlgItemTextW(dialog, kStatusLineId, ModuleText(IDS_STATUS_NOT_STARTED).Get());
        SetDlgItemTextW(dialog, IDCANCEL, ModuleText(IDS_CLOSE).Get());
        record->finished = true;
    }
}

void OnCancel(HWND dialog, ProgressRun* record)
{
    if (!record || record->finished || !record->run || record->run->run.control.Aborted()) {
        if (record)
            LetGoOfRun(*record);
        EndDialog(dialog, 0);
    } else {
        record->run->run.control.Abort();
    }
}

// The worker's end: the bar takes the last position reported (its move may still be on its
// way), then the dialog lets go of the run for good.
void OnRunFinished(HWND dialog, ProgressRun* record)
{
    if (!record)
        return;
    if (record->run)
        record->run->view.MoveBar(dialog);
    LetGoOfRun(*record);
    record->finished = true;
}

}  // namespace

void DialogProgressView::SetStatusText(const wchar_t* text)
{
    SetDlgItemTextW(m_dialog, kStatusLineId, text);
}

void DialogProgressView::SetDetailText(const wchar_t* text)
{
    SetDlgItemTextW(m_dialog, kDetailBoxId, text);
}

void DialogProgressView::SetCancelText(const wchar_t* text)
{
    SetDlgItemTextW(m_dialog, IDCANCEL, text);
}

void DialogProgressView::HideDialog()
{
    ShowWindow(m_dialog, SW_HIDE);
}

void DialogProgressView::ShowDialog()
{
    ShowWindow(m_dialog, SW_SHOW);
}

int DialogProgressView::AskYesNo(const wchar_t* text, const wchar_t* caption)
{
    return MessageBoxW(m_dialog, text, caption, MB_YESNO | MB_ICONWARNING);
}

void DialogProgressView::RequestClose()
{
    PostMessageW(m_dialog, WM_COMMAND, IDCANCEL, 0);
}

// Costs the worker a division and, when the bar is to move and no move is already on its
// way, one posted message: it never waits for the dialog's thread. The dialog's thread takes
// the latest position when the message arrives, so moves come together there.
void DialogProgressView::SetProgress(uint64_t done, uint64_t total)
{
    const LONG position = ScaledPosition(done, total);
    if (InterlockedExchange(&m_position, position) == position)
        return;
    HWND dialog = static_cast<HWND>(InterlockedCompareExchangePointer(&m_window, nullptr, nullptr));
    if (dialog && InterlockedExchange(&m_movePending, 1) == 0)
        PostMessageW(dialog, kMoveBarMessage, 0, 0);
}

// Sent, not posted: the dialog touches the run only on its own thread, and the worker frees
// the run only once this returns. It returns when the dialog has handled the message, or has
// let go of the run (on its close, or as its window goes). "Messages sent between threads are
// processed only when the receiving thread executes message retrieval code" (SendMessage,
// Win32 documentation), and a dialog that has just closed may never read them again (the
// command's thread returns to a caller that does not), so the send is given a short time and
// repeated while the dialog still holds the run. A send that timed out may
// still be handled later: it then finds the run let go of, or the window gone, and touches
// nothing.
void DialogProgressView::RunFinished()
{
    constexpr UINT kSendWaitMs = 50;
    for (;;) {
        HWND dialog = static_cast<HWND>(InterlockedCompareExchangePointer(&m_window, nullptr, nullptr));
        if (!dialog || !IsWindow(dialog))
            return;
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(dialog, kRunFinishedMessage, 0, 0, SMTO_NORMAL, kSendWaitMs, &answer))
            return;
    }
}

void DialogProgressView::Attach(HWND dialog)
{
    m_dialog = dialog;
    InterlockedExchange(&m_position, 0);
    InterlockedExchange(&m_movePending, 0);
    SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETRANGE32, 0, kProgressBarRange);
    SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETPOS, 0, 0);
    InterlockedExchangePointer(&m_window, dialog);
}

// After an early close the worker goes on, and its moves must not be posted to a window that
// is gone (its handle may even come back for another window). A move read just before this
// goes to a window that still exists or fails on a handle that no longer does.
void DialogProgressView::Detach()
{
    InterlockedExchangePointer(&m_window, nullptr);
}

void DialogProgressView::MoveBar(HWND dialog)
{
    InterlockedExchange(&m_movePending, 0);
    SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(m_position), 0);
}

DialogRun* NewDialogRun(RunKind kind)
{
    return new (std::nothrow) DialogRun(kind);
}

ProgressDialogSystem g_progressDialogSystem = {CreateThread, RunJobOfItsKind};

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog, reinterpret_cast<ProgressRun*>(lParam));
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            OnCancel(dialog, RecordOf(dialog));
        break;
    case WM_DESTROY:
        // However the window goes (its owner may take it along), it lets go of the run.
        if (ProgressRun* record = RecordOf(dialog))
            LetGoOfRun(*record);
        break;
    case kMoveBarMessage:
        if (ProgressRun* record = RecordOf(dialog); record && record->run)
            record->run->view.MoveBar(dialog);
        break;
    case kRunFinishedMessage:
        OnRunFinished(dialog, RecordOf(dialog));
        break;
    }
    return FALSE;
}

bool RunProgressDialog(HWND owner, UniqueDialogRun& run)
{
    // This call's own record: a dialog of another thread never writes into it.
    ProgressRun record = {&run, nullptr, false, false};
    ModuleDialogBox(kProgressDialogId, owner, ProgressDialogProc, reinterpret_cast<LPARAM>(&record));
    return record.workerStarted;
}
