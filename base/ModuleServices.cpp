#include "ModuleServices.h"

#include "Owners.h"

namespace {

// The module's record: its instance handle (the module's own, which it never gives back) and
// the activation context made from its manifest on first use, held until the module detaches.
struct ModuleRecord {
    HINSTANCE instance = nullptr;
    // Menus and dialogs may ask for the context from several threads at once: the first
    // makes it and the others wait for it. A failed attempt leaves the record as it was, and
    // the next caller tries again (InitOnceExecuteOnce: "If the callback returns FALSE ...
    // one of the remaining blocked threads will unblock and execute InitFn once again").
    INIT_ONCE contextOnce = INIT_ONCE_STATIC_INIT;
    UniqueActCtx context;
};

ModuleRecord g_thisModule;

BOOL CALLBACK MakeModuleContext(PINIT_ONCE, PVOID, PVOID*)
{
    if (!g_thisModule.instance)
        return FALSE;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(g_thisModule.instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    ACTCTXW description = {};
    description.cbSize = sizeof description;
    description.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
    description.lpSource = path;
    description.hModule = g_thisModule.instance;
    description.lpResourceName = ISOLATIONAWARE_MANIFEST_RESOURCE_ID;
    g_thisModule.context.reset(CreateActCtxW(&description));
    return g_thisModule.context ? TRUE : FALSE;
}

HANDLE ModuleContext()
{
    if (!InitOnceExecuteOnce(&g_thisModule.contextOnce, MakeModuleContext, nullptr, nullptr))
        return INVALID_HANDLE_VALUE;
    return g_thisModule.context.get();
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
    call->result = DialogBoxParamW(g_thisModule.instance, MAKEINTRESOURCEW(call->templateId), call->owner,
                                   call->procedure, call->parameter);
}

}  // namespace

HINSTANCE ModuleInstance()
{
    return g_thisModule.instance;
}

void SetModuleInstance(HINSTANCE instance)
{
    g_thisModule.instance = instance;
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
    g_thisModule.context.reset();
    // The next caller makes a context afresh.
    InitOnceInitialize(&g_thisModule.contextOnce);
}
