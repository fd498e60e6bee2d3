// The progress dialog: stands over the caller while one erase runs, starts the worker that
// runs the erase job, and gives the engine its ProgressView on the dialog window.
#pragma once
#include <windows.h>

#include "resource.h"

// The bar's range: the engine's byte counts are scaled to it.
constexpr int kProgressBarRange = 1000;

// What one opening of the dialog tells its caller. The caller owns it and hands its address
// to the dialog as the initial parameter: commands on several threads each get their own.
struct ProgressRun {
    bool workerStarted;  // a worker thread was started and now owns the run
};

// The dialog procedure. It answers FALSE to every message: WM_INITDIALOG starts the run
// (and, when its parameter is a ProgressRun, records there whether the worker started),
// IDCANCEL aborts it or ends the dialog, everything else is left to the system.
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog modally over owner, inside the module's activation context, for the run
// that EraseState describes. Returns true when a worker was started: from then on the worker
// owns EraseState's list and g_jobRunning and ends them. False when the dialog could not be
// shown or the worker thread could not be created; the caller then still owns both.
bool RunProgressDialog(HWND owner);

// What the dialog takes from the system that a test may need to see refused: the start of the
// worker's thread.
struct ProgressDialogSystem {
    HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                                 LPVOID parameter, DWORD flags, LPDWORD threadId);
};
extern ProgressDialogSystem g_progressDialogSystem;

// The routine the worker runs: RunEraseJob unless a test has put a scripted job in its place.
void SetEraseJobRoutine(LPTHREAD_START_ROUTINE routine);
