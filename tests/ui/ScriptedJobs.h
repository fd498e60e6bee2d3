// Erase jobs with a script, put in the place of the real one so that a test decides what the
// worker does and when. Each ends as the real job does: the selection cleared and
// g_jobRunning back to 0 as the very last step.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "EraseState.h"
#include "ProgressView.h"

namespace scripted {

constexpr wchar_t kBusyPath[] = L"C:\\busy\\file.bin";

struct Record {
    HANDLE busy = CreateEventW(NULL, TRUE, FALSE, NULL);     // the worker shows its first path
    HANDLE release = CreateEventW(NULL, TRUE, FALSE, NULL);  // the test lets an aborted job end
    volatile LONG done = 0;
    std::vector<std::wstring> pathsRead;  // the selection as the worker saw it at its end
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
        pathsRead.clear();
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

inline void Finish(const wchar_t* status, const wchar_t* detail, bool close)
{
    Record& r = Current();
    for (PathNode* node = g_eraseState.list ? g_eraseState.list->head.get() : nullptr; node; node = node->next.get())
        r.pathsRead.push_back(node->path);
    if (g_eraseState.list)
        Clear(*g_eraseState.list);
    ProgressView& view = CurrentProgressView();
    view.SetStatusText(status);
    view.SetDetailText(detail);
    view.SetCancelText(L"Close");
    g_eraseState.finished = 1;
    // Marked before the close is queued: the dialog, and the command with it, may return as
    // soon as the close arrives, and the test reads the mark then.
    InterlockedExchange(&r.done, 1);
    if (close)
        view.RequestClose();
    InterlockedExchange(&g_jobRunning, 0);
}

inline DWORD WINAPI Succeeds(LPVOID)
{
    Finish(L"All selected objects have been erased.", L"", true);
    return 0;
}

inline DWORD WINAPI Fails(LPVOID)
{
    Finish(L"Erasing completed.", L"Some of selected objects couldn't be erased.", false);
    return 0;
}

// Shows a path, then waits for the abort flag; once aborted, waits for the test's release.
inline DWORD WINAPI RunsUntilAborted(LPVOID)
{
    CurrentProgressView().SetDetailText(kBusyPath);
    SetEvent(Current().busy);
    DWORD start = GetTickCount();
    while (!g_eraseState.abort && GetTickCount() - start < 20000)
        Sleep(5);
    WaitForSingleObject(Current().release, 20000);
    SetLastError(Record::kUntouched);
    CurrentProgressView().SetProgress(1, 2);
    Current().errorAfterLateProgress = GetLastError();
    Finish(L"Erasing has been aborted.", L"", false);
    return 0;
}

// Hides the dialog around a question, as a drive confirmation does.
inline DWORD WINAPI AsksAQuestion(LPVOID)
{
    Record& r = Current();
    ProgressView& view = CurrentProgressView();
    view.HideDialog();
    r.visibleWhileAsking = IsWindowVisible(g_eraseState.dialog) != FALSE;
    r.answer = view.AskYesNo(L"Erase the whole drive?", L"Nimbrel Obliva");
    view.ShowDialog();
    r.visibleAfterAsking = IsWindowVisible(g_eraseState.dialog) != FALSE;
    if (r.answer != IDYES)
        g_eraseState.abort = 1;
    Finish(L"Erasing has been aborted.", L"", false);
    return 0;
}

}  // namespace scripted
