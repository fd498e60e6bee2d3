// The progress dialog: stands over the caller while one run goes (an erase, or a clean of
// drives' free space), starts the worker that runs the run's routine, and gives the engine
// its ProgressView on the dialog window.
#pragma once
#include <windows.h>

#include "resource.h"

// The bar's range: the engine's byte counts are scaled to it.
constexpr int kProgressBarRange = 1000;

// What one opening of the dialog tells its caller. The caller owns it and hands its address
// to the dialog as the initial parameter: commands on several threads each get their own.
struct ProgressRun {
    bool workerStarted;              // a worker thread was started and now owns the run
    LPTHREAD_START_ROUTINE routine;  // what the worker runs; null: the erase job
};

// The dialog procedure. It answers FALSE to every message: WM_INITDIALOG starts the run
// (and, when its parameter is a ProgressRun, records there whether the worker started),
// IDCANCEL aborts it or ends the dialog, everything else is left to the system.
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog modally over owner, inside the module's activation context, for the run
// that EraseState describes, its worker running routine (null: the erase job, as
// SetEraseJobRoutine has it). Returns true when a worker was started: from then on the worker
// owns EraseState's list and g_jobRunning and ends them. False when the dialog could not be
// shown or the worker thread could not be created; the caller then still owns both.
bool RunProgressDialog(HWND owner, LPTHREAD_START_ROUTINE routine = nullptr);

// What the dialog takes from the system that a test may need to see refused: the start of the
// worker's thread.
struct ProgressDialogSystem {
    HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                                 LPVOID parameter, DWORD flags, LPDWORD threadId);
};
extern ProgressDialogSystem g_progressDialogSystem;

// The routine of an erase run: RunEraseJob unless a test has put a scripted job in its place.
// A run given a routine of its own runs that one.
void SetEraseJobRoutine(LPTHREAD_START_ROUTINE routine);
