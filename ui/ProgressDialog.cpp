#include "ProgressDialog.h"

#include "ActivationContext.h"
#include "CentreWindow.h"
#include "EraseJob.h"
#include "EraseState.h"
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
};

DialogProgressView g_dialogView;
LPTHREAD_START_ROUTINE g_jobRoutine = RunEraseJob;
bool g_workerStarted;

// The worker keeps the module that holds this code loaded until it has left it: after an
// early close Explorer may release the handler and unload the DLL while the job still runs.
DWORD WINAPI WorkerMain(LPVOID routine)
{
    HMODULE self = NULL;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&WorkerMain), &self);
    DWORD result = reinterpret_cast<LPTHREAD_START_ROUTINE>(routine)(NULL);
    if (self)
        FreeLibraryAndExitThread(self, result);
    return result;
}

void OnInitDialog(HWND dialog)
{
    CentreWindowOnScreen(dialog);
    g_eraseState.abort = 0;
    g_eraseState.finished = 0;
    // Recorded before the worker starts: it writes into the controls from its first file on.
    g_eraseState.dialog = dialog;
    SetProgressView(&g_dialogView);
    HANDLE worker = CreateThread(NULL, 0, WorkerMain, reinterpret_cast<LPVOID>(g_jobRoutine), 0, NULL);
    if (worker) {
        g_workerStarted = true;
        CloseHandle(worker);
    }
}

void OnCancel(HWND dialog)
{
    if (g_eraseState.finished || g_eraseState.abort)
        EndDialog(dialog, 0);
    else
        g_eraseState.abort = 1;
}

}  // namespace

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            OnCancel(dialog);
        break;
    }
    return FALSE;
}

bool RunProgressDialog(HWND owner)
{
    g_workerStarted = false;
    ModuleDialogBox(kProgressDialogId, owner, ProgressDialogProc, 0);
    return g_workerStarted;
}

void SetEraseJobRoutine(LPTHREAD_START_ROUTINE routine)
{
    g_jobRoutine = routine ? routine : RunEraseJob;
}
