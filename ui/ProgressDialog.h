// The progress dialog: stands over the caller while one run goes (an erase, or a clean of
// drives' free space), starts the worker that runs the run's job, and gives the engine its
// ProgressView on the dialog window.
#pragma once
#include <windows.h>

#include <cstdint>

#include "EraseRun.h"
#include "Owners.h"
#include "ProgressView.h"
#include "RunReport.h"
#include "resource.h"

// The bar's range: the engine's byte counts are scaled to it.
constexpr int kProgressBarRange = 1000;

// The engine's view of one run's dialog. Texts are written from the worker thread:
// SetDlgItemTextW and ShowWindow on a window of another thread are sent to that thread and
// wait until it has handled them, so each text is copied before the call returns. After an
// early close the window is gone and these calls fail without effect.
class DialogProgressView final : public ProgressView {
public:
    void SetStatusText(const wchar_t* text) override;
    void SetDetailText(const wchar_t* text) override;
    void SetCancelText(const wchar_t* text) override;
    void HideDialog() override;
    void ShowDialog() override;
    int AskYesNo(const wchar_t* text, const wchar_t* caption) override;
    void RequestClose() override;
    void SetProgress(uint64_t done, uint64_t total) override;
    void RunFinished() override;

    // The dialog's thread, when the dialog opens and before the worker starts: the bar empty,
    // the window addressable.
    void Attach(HWND dialog);
    // The dialog's thread, when it lets go of the run: nothing is posted to the window any
    // more, and the worker's end is not waited for there.
    void Detach();
    // The dialog's thread: the bar to where the worker reported last.
    void MoveBar(HWND dialog);

private:
    HWND m_dialog = nullptr;  // for the texts; a window that is gone makes them fail
    volatile LONG m_position = 0;
    volatile LONG m_movePending = 0;
    PVOID volatile m_window = nullptr;  // for posted moves and the run's end; null once let go
};

// A run under the progress dialog: the engine's run and the dialog's view of it, in one
// block. The worker writes through the view until its very end, which may come after the
// dialog has gone, so the view lives as long as the run.
struct DialogRun {
    explicit DialogRun(RunKind kind) : run(kind, view) {}
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;

    DialogProgressView view;
    EraseRun run;
};

inline void DeleteDialogRun(DialogRun* run)
{
    delete run;
}
using UniqueDialogRun = UniqueAny<CloseTraits<DialogRun*, DeleteDialogRun>>;

// A new run of kind with an empty selection; null without memory.
DialogRun* NewDialogRun(RunKind kind);

// What one opening of the dialog shares with its caller, who owns it (on its stack: it lives
// exactly as long as the dialog) and hands its address to the dialog as the initial parameter.
struct ProgressRun {
    UniqueDialogRun* owner;  // the caller's owner of the run; the worker takes the run from it
    DialogRun* run;          // the run while the dialog may touch it: until its worker has finished
    bool workerStarted;      // a worker thread was started and now owns the run
    bool finished;           // no worker is running the run any more: Cancel closes the dialog
};

// The dialog procedure. It answers FALSE to every message: WM_INITDIALOG starts the run's
// worker (its parameter is a ProgressRun), IDCANCEL aborts the run or ends the dialog,
// everything else is left to the system.
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog modally over owner, inside the module's activation context, for run.
// Returns true when a worker was started: it has taken the run from run's owner and frees it,
// then gives up g_jobRunning, as its last steps. False when the dialog could not be shown or
// the worker thread could not be created; the caller then still owns both.
bool RunProgressDialog(HWND owner, UniqueDialogRun& run);

// What the dialog takes from the system that a test may need to see refused or played: the
// start of the worker's thread, and the job the worker runs (the job of the run's kind).
struct ProgressDialogSystem {
    HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                                 LPVOID parameter, DWORD flags, LPDWORD threadId);
    RunResult (*runJob)(EraseRun& run);
};
extern ProgressDialogSystem g_progressDialogSystem;
