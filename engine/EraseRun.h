// One run of the engine: an erase of a selection, or a clean of the selected drives' free
// space. The menu command makes it, the progress dialog hands it to its worker, and the job
// takes it by parameter down to every step that asks whether to stop or shows where it is.
#pragma once
#include <windows.h>

#include "EngineTestHooks.h"
#include "PathList.h"
#include "ProgressView.h"

// What a run does once the user has said Yes.
enum class RunKind {
    Erase,           // the selection itself, and a drive's free space after its files
    CleanFreeSpace,  // only the free space of the selected drives; every file stays
};

// What the work needs of its run at every step: whether it is to stop, and the view it shows
// itself in. The stop is asked for by the dialog's thread (the first Cancel) or by the work
// itself (a whole drive the user declined), read on the worker's, and never taken back in a
// run.
class RunControl {
public:
    explicit RunControl(ProgressView& view) : m_view(view) {}
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    bool Aborted() const { return InterlockedCompareExchange(&m_abort, 0, 0) != 0; }
    void Abort()
    {
        InterlockedExchange(&m_abort, 1);
        if (g_engineTestHooks.runAborted)
            g_engineTestHooks.runAborted(g_engineTestHooks.context);
    }
    ProgressView& View() const { return m_view; }

private:
    ProgressView& m_view;
    mutable volatile LONG m_abort = 0;
};

// The run: its kind, the selection it owns (the job empties it; whatever is left goes with
// the run), and its control.
struct EraseRun {
    EraseRun(RunKind runKind, ProgressView& view) : kind(runKind), control(view) {}
    EraseRun(const EraseRun&) = delete;
    EraseRun& operator=(const EraseRun&) = delete;
    ~EraseRun() { Clear(selection); }

    RunKind kind;
    PathList selection = {};
    RunControl control;
};

// Nonzero from the moment a command claims the one run of the process until that run is
// over: its worker has freed it (the worker sets this back to 0 as its very last step), or no
// worker took it. No command starts a run while it is set.
extern volatile LONG g_jobRunning;
