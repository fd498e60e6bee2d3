#include "ModuleServices.h"

namespace {

HINSTANCE g_instance;

HANDLE volatile g_context = INVALID_HANDLE_VALUE;

HANDLE ModuleContext()
{
    if (g_context == INVALID_HANDLE_VALUE && g_instance) {
        wchar_t path[MAX_PATH];
        DWORD length = GetModuleFileNameW(g_instance, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return INVALID_HANDLE_VALUE;
        ACTCTXW description = {};
        description.cbSize = sizeof description;
        description.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
        description.lpSource = path;
        description.hModule = g_instance;
        description.lpResourceName = ISOLATIONAWARE_MANIFEST_RESOURCE_ID;
        // Menus and dialogs may ask from several threads at once: one context is kept,
        // any other made meanwhile is released again.
        HANDLE made = CreateActCtxW(&description);
        if (made != INVALID_HANDLE_VALUE &&
            InterlockedCompareExchangePointer(&g_context, made, INVALID_HANDLE_VALUE) != INVALID_HANDLE_VALUE)
            ReleaseActCtx(made);
    }
    return g_context;
}

struct DialogCall {
    WORD templateId;
    HWND owner;
    DLGPROC procedure;
    LPARAM parameter;
    INT_PTR result;
};

void RunDialog(void* argument)
{
    DialogCall* call = static_cast<DialogCall*>(argument);
    call->result = DialogBoxParamW(g_instance, MAKEINTRESOURCEW(call->templateId), call->owner,
                                   call->procedure, call->parameter);
}

}  // namespace

HINSTANCE ModuleInstance()
{
    return g_instance;
}

void SetModuleInstance(HINSTANCE instance)
{
    g_instance = instance;
}

bool CallInModuleContext(void (*call)(void* argument), void* argument)
{
    HANDLE context = ModuleContext();
    ULONG_PTR cookie = 0;
    if (context == INVALID_HANDLE_VALUE || !ActivateActCtx(context, &cookie))
        return false;
    call(argument);
    DWORD lastError = GetLastError();
    DeactivateActCtx(0, cookie);
    SetLastError(lastError);
    return true;
}

INT_PTR ModuleDialogBox(WORD templateId, HWND owner, DLGPROC procedure, LPARAM parameter)
{
    DialogCall call = {templateId, owner, procedure, parameter, -1};
    if (!CallInModuleContext(RunDialog, &call))
        return -1;
    return call.result;
}

void ReleaseModuleContext()
{
    if (g_context != INVALID_HANDLE_VALUE) {
        ReleaseActCtx(g_context);
        g_context = INVALID_HANDLE_VALUE;
    }
}
