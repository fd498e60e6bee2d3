// Placeholder run until the engine is in: erases nothing, reports the end of the run.
#include "EraseJob.h"

#include "EraseState.h"
#include "ProgressView.h"

DWORD WINAPI RunEraseJob(LPVOID)
{
    ProgressView& view = CurrentProgressView();
    if (g_eraseState.list)
        Clear(*g_eraseState.list);
    view.SetCancelText(L"Close");
    g_eraseState.finished = 1;
    view.RequestClose();
    InterlockedExchange(&g_jobRunning, 0);
    return 0;
}
