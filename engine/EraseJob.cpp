#include "EraseJob.h"

#include <shlobj.h>
#include <mmsystem.h>

#include "EngineTestHooks.h"
#include "EraseState.h"
#include "FolderWalker.h"
#include "PathList.h"
#include "ProgressView.h"

namespace {

void NotifyGone(const wchar_t* path, bool folder)
{
    const LONG event = folder ? SHCNE_RMDIR : SHCNE_DELETE;
    if (g_engineTestHooks.shellNotified)
        g_engineTestHooks.shellNotified(g_engineTestHooks.context, event, path);
    SHChangeNotify(event, SHCNF_PATHW, path, nullptr);
}

void PlayExclamation()
{
    if (g_engineTestHooks.soundStarted)
        g_engineTestHooks.soundStarted(g_engineTestHooks.context, L"SystemExclamation");
    PlaySoundW(L"SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
}

}  // namespace

DWORD WINAPI RunEraseJob(LPVOID)
{
    bool allSucceeded = true;
    PathList* selection = g_eraseState.list;
    if (selection) {
        for (PathNode* node = selection->head; node; node = node->next) {
            if (g_eraseState.abort)
                continue;
            // Read by the engine's own rules: Win32's would read a neighbour's attributes for a
            // name ending in a dot or a space.
            const bool folder = SelectedPathIsFolder(node->path);
            if (ErasePath(node->path) != 0)
                allSucceeded = false;
            else
                NotifyGone(node->path, folder);
        }
        Clear(*selection);
    }

    ProgressView& view = CurrentProgressView();
    const bool aborted = g_eraseState.abort != 0;
    if (!aborted && allSucceeded) {
        view.SetStatusText(L"All selected objects have been erased.");
        view.SetDetailText(L"");
    } else if (!aborted) {
        view.SetStatusText(L"Erasing completed.");
        view.SetDetailText(L"Some of selected objects couldn't be erased.");
    } else {
        view.SetStatusText(L"Erasing has been aborted.");
        view.SetDetailText(L"");
    }
    view.SetCancelText(L"Close");
    g_eraseState.finished = 1;
    if (!aborted && allSucceeded)
        view.RequestClose();
    else if (!allSucceeded)
        PlayExclamation();

    // Last of all: from here on the owner of the selection may go, and another run may start.
    InterlockedExchange(&g_jobRunning, 0);
    return 0;
}
