// The module's activation context at work, read back from what the system did: the start-up
// loads the common controls of version 6 (their own copy, not the system directory's), and
// dialogs 201 and 212 run with the module's manifest active and get the version-6 controls.
// And the start-up on first call: callers on several threads at once wait for the first one,
// and the work runs once; the context itself is made once, and again after its release.
//
// The start-up is done once per process, so the test that makes the first call runs first.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <thread>
#include <vector>

#include "EraseRun.h"
#include "ModuleServices.h"
#include "ModuleStart.h"
#include "ProgressDialog.h"
#include "ScriptedJobs.h"
#include "SettingsDialog.h"
#include "TestPaths.h"
#include "WindowDriver.h"

namespace {

HMODULE EraseModule()
{
    // Its resources and manifest only: the module's own start-up is not run in this process.
    static HMODULE module = LoadLibraryExW(BinaryPath(L"Erase.dll").c_str(), NULL, DONT_RESOLVE_DLL_REFERENCES);
    return module;
}

std::wstring Lower(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring FolderOf(const std::wstring& path)
{
    return Lower(path.substr(0, path.find_last_of(L'\\')));
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return Lower(folder);
}

// The folders of the copies of comctl32.dll loaded in this process.
std::vector<std::wstring> LoadedCommonControls()
{
    std::vector<std::wstring> folders;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE)
        return folders;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
        if (Lower(entry.szModule) == L"comctl32.dll")
            folders.push_back(FolderOf(entry.szExePath));
    CloseHandle(snapshot);
    return folders;
}

// The version-6 common controls live in a side-by-side folder of their own; without the
// manifest's context, the system directory's copy is the one loaded.
bool SideBySideCommonControlsLoaded()
{
    for (const auto& folder : LoadedCommonControls())
        if (folder != SystemFolder())
            return true;
    return false;
}

// The identity of the first assembly of the context active on this thread: the manifest
// that made it. Empty without an active context.
std::wstring ActiveAssembly()
{
    DWORD index = 1;
    BYTE buffer[4096];
    SIZE_T needed = 0;
    if (!QueryActCtxW(QUERY_ACTCTX_FLAG_USE_ACTIVE_ACTCTX, NULL, &index,
                      AssemblyDetailedInformationInActivationContext, buffer, sizeof buffer, &needed))
        return L"";
    const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer);
    return info->lpAssemblyEncodedAssemblyIdentity ? info->lpAssemblyEncodedAssemblyIdentity : L"";
}

// The folder of the module whose code handles a window's messages.
std::wstring WindowProcedureFolder(HWND window)
{
    HMODULE module = NULL;
    const auto procedure = reinterpret_cast<LPCWSTR>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            procedure, &module))
        return L"";
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(module, path, MAX_PATH);
    return FolderOf(path);
}

// ---- first call: several threads at once ---------------------------------------------------

struct OnceRecord {
    HANDLE release = CreateEventW(NULL, TRUE, FALSE, NULL);
    volatile LONG runs = 0;
    volatile LONG returned = 0;
};
OnceRecord* g_once;

void HeldWork()
{
    InterlockedIncrement(&g_once->runs);
    WaitForSingleObject(g_once->release, 10000);
}

TEST(FirstCall, LaterCallersWaitAndTheWorkRunsOnce)
{
    OnceRecord record;
    g_once = &record;
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([&] {
            RunOnce(once, HeldWork);
            InterlockedIncrement(&record.returned);
        });
    ASSERT_TRUE(WaitUntil([&] { return record.runs > 0; }));
    Sleep(300);  // the others have reached the call by now
    EXPECT_EQ(record.returned, 0) << "a caller returned before the work was done";
    SetEvent(record.release);
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.returned, 6);
    // Once done, a caller returns at once without running it again.
    RunOnce(once, HeldWork);
    EXPECT_EQ(record.runs, 1);
}

// The module's own start-up, called from several threads while this thread holds the loader
// lock: the first caller cannot finish loading the common controls, and the others must not
// return before it has. Each caller checks, as it returns, that the version-6 controls are
// there.
TEST(ModuleStart, CallersOnSeveralThreadsReturnOnceTheContextsControlsAreLoaded)
{
    using LockLoaderFn = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using UnlockLoaderFn = LONG(NTAPI*)(ULONG, ULONG_PTR);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto lock = reinterpret_cast<LockLoaderFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    auto unlock =
        reinterpret_cast<UnlockLoaderFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    if (!lock || !unlock)
        GTEST_SKIP() << "this system's ntdll does not export LdrLockLoaderLock";
    ASSERT_NE(EraseModule(), nullptr);
    SetModuleInstance(EraseModule());
    ASSERT_FALSE(SideBySideCommonControlsLoaded()) << "something loaded them before the start-up";

    constexpr int kCallers = 4;
    HANDLE go = CreateEventW(NULL, TRUE, FALSE, NULL);
    volatile LONG ready = 0, returned = 0, returnedWithoutControls = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&] {
            InterlockedIncrement(&ready);
            WaitForSingleObject(go, INFINITE);
            StartModuleOnce();
            if (!SideBySideCommonControlsLoaded())
                InterlockedIncrement(&returnedWithoutControls);
            InterlockedIncrement(&returned);
        });
    // A new thread cannot start while the lock is held: all are running before it is taken.
    ASSERT_TRUE(WaitUntil([&] { return ready == kCallers; }));
    ULONG_PTR cookie = 0;
    lock(0, nullptr, &cookie);
    SetEvent(go);
    Sleep(500);
    const LONG returnedWhileHeld = returned;
    unlock(0, cookie);
    for (auto& caller : callers)
        caller.join();
    CloseHandle(go);

    EXPECT_EQ(returnedWhileHeld, 0) << "a caller returned while the start-up could not have finished";
    EXPECT_EQ(returned, kCallers);
    EXPECT_EQ(returnedWithoutControls, 0);
    EXPECT_TRUE(SideBySideCommonControlsLoaded()) << "loaded copies: "
                                                  << ::testing::PrintToString(LoadedCommonControls());
}

// ---- the context itself ----------------------------------------------------------------------

// Called inside the module's context: notes which context is active.
void NoteActiveContext(void* argument)
{
    HANDLE* seen = static_cast<HANDLE*>(argument);
    if (GetCurrentActCtx(seen) && *seen)
        ReleaseActCtx(*seen);  // the value is all that is kept; the module holds its own
}

// Threads that ask at once share the one context; asked before the module's instance is
// known, it is refused without the refusal sticking; released, it is made again on the next
// call.
TEST(ModuleContext, OneForEveryThreadRefusalsDoNotStickAndMadeAgainAfterItsRelease)
{
    ASSERT_NE(EraseModule(), nullptr);
    ReleaseModuleContext();
    SetModuleInstance(nullptr);
    bool called = false;
    EXPECT_FALSE(CallInModuleContext([](void* flag) { *static_cast<bool*>(flag) = true; }, &called));
    EXPECT_FALSE(called);

    SetModuleInstance(EraseModule());
    constexpr int kCallers = 6;
    HANDLE seen[kCallers] = {};
    bool made[kCallers] = {};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&seen, &made, i] { made[i] = CallInModuleContext(NoteActiveContext, &seen[i]); });
    for (auto& caller : callers)
        caller.join();
    for (int i = 0; i < kCallers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(made[i]);
        EXPECT_NE(seen[i], nullptr);
        EXPECT_EQ(seen[i], seen[0]);
    }

    ReleaseModuleContext();
    HANDLE again = nullptr;
    EXPECT_TRUE(CallInModuleContext(NoteActiveContext, &again));
    EXPECT_NE(again, nullptr);
}

// ---- the dialogs ---------------------------------------------------------------------------

struct DialogSeen {
    bool seen = false;
    std::wstring assembly;
    std::wstring buttonFolder;
    bool closeItself = false;
};
DialogSeen g_dialog;

// Called on the dialog's thread as each message reaches a window procedure: at
// WM_INITDIALOG the dialog's controls exist, and the context active is the one the dialog
// runs in.
LRESULT CALLBACK WatchDialog(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG && !g_dialog.seen) {
        g_dialog.seen = true;
        g_dialog.assembly = ActiveAssembly();
        g_dialog.buttonFolder = WindowProcedureFolder(GetDlgItem(call->hwnd, IDCANCEL));
        if (g_dialog.closeItself)
            PostMessageW(call->hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

INT_PTR ShowProgressDialog()
{
    UniqueDialogRun run(NewDialogRun(RunKind::Erase));
    if (!run)
        return 0;
    Append(run.get()->run.selection, L"C:\\nothing.txt");
    g_jobRunning = 1;
    scripted::Current().Reset();
    scripted::Use(scripted::Succeeds);
    RunProgressDialog(NULL, run);
    WaitUntil([] { return g_jobRunning == 0; });
    scripted::Use(nullptr);
    return scripted::Current().done;
}

INT_PTR ShowSettingsDialogAndCancel()
{
    g_dialog.closeItself = true;
    return ShowSettingsDialog();
}

TEST(ModuleDialogs, RunInsideTheModulesContextWithItsCommonControls)
{
    ASSERT_NE(EraseModule(), nullptr);
    SetModuleInstance(EraseModule());
    const struct {
        const char* name;
        INT_PTR (*show)();
        INT_PTR result;
    } dialogs[] = {
        {"progress dialog 201", ShowProgressDialog, 1},
        {"settings dialog 212", ShowSettingsDialogAndCancel, 0},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        g_dialog = DialogSeen{};
        HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, WatchDialog, NULL, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(d.show(), d.result);
        UnhookWindowsHookEx(hook);
        ASSERT_TRUE(g_dialog.seen);
        EXPECT_EQ(g_dialog.assembly.rfind(L"Nimbrel Obliva,", 0), 0u)
            << "active context: " << ::testing::PrintToString(g_dialog.assembly);
        EXPECT_NE(g_dialog.buttonFolder, SystemFolder()) << "the button is the system's, not the version-6 one";
        EXPECT_FALSE(g_dialog.buttonFolder.empty());
    }
}

}  // namespace
