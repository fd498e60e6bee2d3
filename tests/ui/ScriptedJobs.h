// Jobs with a script, put in the place of the real one (through the dialog's system record)
// so that a test decides what the worker does and when. Each ends as the real job does: the
// selection read and cleared, and an outcome handed back for the worker to show.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "EraseJob.h"
#include "EraseRun.h"
#include "ProgressDialog.h"
#include "ProgressView.h"
#include "WindowDriver.h"
#include "resource.h"

namespace scripted {

constexpr wchar_t kBusyPath[] = L"C:\\busy\\file.bin";

struct Record {
    HANDLE busy = CreateEventW(NULL, TRUE, FALSE, NULL);     // the worker shows its first path
    HANDLE release = CreateEventW(NULL, TRUE, FALSE, NULL);  // the test lets an aborted job end
    volatile LONG done = 0;
    volatile LONG sawAbort = 0;           // the job found its run aborted
    std::vector<std::wstring> pathsRead;  // the selection as the worker saw it at its end
    HWND dialog = NULL;                   // the dialog the job found itself under
    bool visibleWhileAsking = true;
    bool visibleAfterAsking = false;
    int answer = -1;
    // The worker's last-error value after a progress report made once the test released it,
    // set beforehand to kUntouched: a call on a window that is gone would change it.
    DWORD errorAfterLateProgress = 0;
    static constexpr DWORD kUntouched = 0x2BAD;

    void Reset()
    {
        ResetEvent(busy);
        ResetEvent(release);
        done = 0;
        sawAbort = 0;
        pathsRead.clear();
        dialog = NULL;
        visibleWhileAsking = true;
        visibleAfterAsking = false;
        answer = -1;
        errorAfterLateProgress = 0;
    }
};

inline Record& Current()
{
    static Record record;
    return record;
}

// The job a run's worker runs from now on: a scripted one, or (null) the real job of the
// run's kind.
inline void Use(RunResult (*job)(EraseRun&))
{
    g_progressDialogSystem.runJob = job ? job : RunJobOfItsKind;
}

inline RunResult Finish(EraseRun& run, RunOutcome outcome)
{
    Record& r = Current();
    for (PathNode* node = run.selection.head.get(); node; node = node->next.get())
        r.pathsRead.push_back(node->path);
    Clear(run.selection);
    // Marked before the worker shows the end and queues the close: the dialog, and the
    // command with it, may return as soon as the close arrives, and the test reads the mark
    // then.
    InterlockedExchange(&r.done, 1);
    RunResult result;
    result.outcome = outcome;
    return result;
}

inline RunResult Succeeds(EraseRun& run)
{
    return Finish(run, RunOutcome::AllErased);
}

// Leaves the dialog open on its outcome, without the exclamation.
inline RunResult Fails(EraseRun& run)
{
    return Finish(run, RunOutcome::SomeNotErased);
}

// Shows a path, then waits for the run to be aborted; once aborted, waits for the test's
// release.
inline RunResult RunsUntilAborted(EraseRun& run)
{
    run.control.View().SetDetailText(kBusyPath);
    SetEvent(Current().busy);
    DWORD start = GetTickCount();
    while (!run.control.Aborted() && GetTickCount() - start < 20000)
        Sleep(5);
    if (run.control.Aborted())
        InterlockedExchange(&Current().sawAbort, 1);
    WaitForSingleObject(Current().release, 20000);
    SetLastError(Record::kUntouched);
    run.control.View().SetProgress(1, 2);
    Current().errorAfterLateProgress = GetLastError();
    return Finish(run, RunOutcome::EraseAborted);
}

// Hides the dialog around a question, as a drive confirmation does.
inline RunResult AsksAQuestion(EraseRun& run)
{
    Record& r = Current();
    // The worker starts while the dialog is being made: it is waited for until it shows.
    r.dialog = WaitForOwnDialog([](HWND window) { return GetDlgItem(window, kDetailBoxId) != NULL; });
    ProgressView& view = run.control.View();
    view.HideDialog();
    r.visibleWhileAsking = IsWindowVisible(r.dialog) != FALSE;
    r.answer = view.AskYesNo(L"Erase the whole drive?", L"Nimbrel Obliva");
    view.ShowDialog();
    r.visibleAfterAsking = IsWindowVisible(r.dialog) != FALSE;
    if (r.answer != IDYES)
        run.control.Abort();
    return Finish(run, RunOutcome::EraseAborted);
}

}  // namespace scripted
