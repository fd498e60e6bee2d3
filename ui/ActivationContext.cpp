/*
 * Makes an activation context from the module's manifest resource, once and on demand, and runs
 * callbacks inside it; ModuleDialogBox uses this to show the module's dialog templates. The four
 * kernel32 context functions are looked up by name once. If any of them is missing, none is used
 * and callbacks run without a context. The context handle is shared by every thread through
 * g_context: ModuleContext creates it and ReleaseModuleContext gives it back.
 */
#include "ActivationContext.h"

#include "EraseState.h"

namespace {

using CreateActCtxFn = HANDLE(WINAPI*)(const ACTCTXW*);
using ActivateActCtxFn = BOOL(WINAPI*)(HANDLE, ULONG_PTR*);
using DeactivateActCtxFn = BOOL(WINAPI*)(DWORD, ULONG_PTR);
using ReleaseActCtxFn = void(WINAPI*)(HANDLE);

struct ContextFunctions {
    CreateActCtxFn create;
    ActivateActCtxFn activate;
    DeactivateActCtxFn deactivate;
    ReleaseActCtxFn release;
};

// Looked up by name: systems before activation contexts do not have them.
const ContextFunctions& Functions()
{
    static ContextFunctions functions = [] {
        ContextFunctions f = {};
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (kernel) {
            f.create = reinterpret_cast<CreateActCtxFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "CreateActCtxW")));
            f.activate = reinterpret_cast<ActivateActCtxFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "ActivateActCtx")));
            f.deactivate = reinterpret_cast<DeactivateActCtxFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "DeactivateActCtx")));
            f.release = reinterpret_cast<ReleaseActCtxFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "ReleaseActCtx")));
        }
        // All four or none: callers test only create, so a partial set is cleared, which keeps
        // activate, deactivate and release from being null while create is set.
        if (!f.create || !f.activate || !f.deactivate || !f.release)
            f = ContextFunctions{};
        return f;
    }();
    return functions;
}

HANDLE volatile g_context = INVALID_HANDLE_VALUE;

HANDLE ModuleContext()
{
    // INVALID_HANDLE_VALUE means no context yet, and a failed create leaves it that way, so the
    // next call tries again.
    if (g_context == INVALID_HANDLE_VALUE && g_moduleInstance) {
        wchar_t path[MAX_PATH];
        DWORD length = GetModuleFileNameW(g_moduleInstance, path, MAX_PATH);
        // A length equal to MAX_PATH means the name was cut short, so the path is not used.
        if (length == 0 || length >= MAX_PATH)
            return INVALID_HANDLE_VALUE;
        ACTCTXW description = {};
        description.cbSize = sizeof description;
        description.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
        description.lpSource = path;
        description.hModule = g_moduleInstance;
        description.lpResourceName = ISOLATIONAWARE_MANIFEST_RESOURCE_ID;
        // Menus and dialogs may ask from several threads at once: one context is kept,
        // any other made meanwhile is released again.
        HANDLE made = Functions().create(&description);
        // Only the first thread's context is stored in g_context; a thread that finds one already
        // stored releases the one it made and returns the stored one.
        if (made != INVALID_HANDLE_VALUE &&
            InterlockedCompareExchangePointer(&g_context, made, INVALID_HANDLE_VALUE) != INVALID_HANDLE_VALUE)
            Functions().release(made);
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
    call->result = DialogBoxParamW(g_moduleInstance, MAKEINTRESOURCEW(call->templateId), call->owner,
                                   call->procedure, call->parameter);
}

}  // namespace

bool CallInModuleContext(void (*call)(void* argument), void* argument)
{
    const ContextFunctions& f = Functions();
    if (!f.create) {
        call(argument);
        return true;
    }
    HANDLE context = ModuleContext();
    ULONG_PTR cookie = 0;
    if (context == INVALID_HANDLE_VALUE || !f.activate(context, &cookie))
        return false;
    call(argument);
    // Deactivation may overwrite the last error, so the callback's value is saved and put back.
    DWORD lastError = GetLastError();
    f.deactivate(0, cookie);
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
    // Putting the sentinel back lets a later ModuleContext make a new context.
    if (g_context != INVALID_HANDLE_VALUE) {
        Functions().release(g_context);
        g_context = INVALID_HANDLE_VALUE;
    }
}
