// Erase.dll as the host loads it: after an early close the host releases the handler and
// unloads the module while the worker still runs. The worker must keep the module mapped
// until it has left its code, from before its first instruction to its last.
//
// The loader lock holds a thread still at the two moments that matter: a new thread cannot
// run its first instruction while another thread holds it, and the thread that holds it can
// still load and free modules itself.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "FakeDataObject.h"
#include "ProductGuids.h"
#include "TestPaths.h"
#include "WindowDriver.h"

namespace {

constexpr DWORD kStepTimeoutMs = 30000;

using LockLoaderFn = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
using UnlockLoaderFn = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);

struct LoaderLock {
    LockLoaderFn lock = nullptr;
    UnlockLoaderFn unlock = nullptr;
    ULONG_PTR cookie = 0;
    volatile LONG held = 0;

    LoaderLock()
    {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        lock = reinterpret_cast<LockLoaderFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
        unlock =
            reinterpret_cast<UnlockLoaderFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    }
    bool Available() const { return lock && unlock; }
    void Take()
    {
        if (InterlockedExchange(&held, 1) == 0)
            lock(0, nullptr, &cookie);
    }
    void Give()
    {
        if (InterlockedExchange(&held, 0) == 1)
            unlock(0, cookie);
    }
};

LoaderLock g_loader;
HMODULE g_erase;
std::wstring g_busyPath;  // the file whose display makes the dialog's thread take the lock
HANDLE g_lockTaken;

// How far a test has gone, for the watchdog's report.
const char* volatile g_step = "";

void Step(const char* step)
{
    g_step = step;
}

// A test that holds the loader lock cannot be ended by the test runner's means if it hangs
// (the process's orderly exit waits for that lock): the watchdog reports where it stopped and
// ends the process outright. It is started while no lock is held, since a new thread needs it.
DWORD WINAPI Watchdog(LPVOID done)
{
    if (WaitForSingleObject(done, 150000) == WAIT_OBJECT_0)
        return 0;
    std::fflush(stdout);
    std::fprintf(stderr, "watchdog: the test hung at: %s (loader lock %s)\n", g_step,
                 g_loader.held ? "held" : "free");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return 1;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsModuleMapped()
{
    return GetModuleHandleW(L"Erase.dll") != NULL;
}

bool IsProgressDialog(HWND window)
{
    return WindowText(window) == L"Nimbrel Obliva" && GetDlgItem(window, 206) != NULL;
}

bool IsQuestion(HWND window)
{
    return IsMessageBox(window) && WindowText(window).rfind(L"Nimbrel Obliva - selected ", 0) == 0;
}

// The progress dialog is being made: its worker will be started from WM_INITDIALOG.
LRESULT CALLBACK LockAtDialogCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
        if (create->hInstance == g_erase && !(create->style & WS_CHILD)) {
            g_loader.Take();
            SetEvent(g_lockTaken);
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// The worker shows the path of the file it has begun to erase; it goes on once this thread
// has taken the text, and the threads it starts to fill the file's blocks wait for the lock.
LRESULT CALLBACK LockAtFileShown(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_SETTEXT && GetDlgCtrlID(call->hwnd) == 206 && call->lParam &&
        g_busyPath == reinterpret_cast<const wchar_t*>(call->lParam)) {
        g_loader.Take();
        SetEvent(g_lockTaken);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

// Code run after its module has gone faults: the process ends at once, as a failure, rather
// than waiting for a debugger.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception)
{
    std::fflush(stdout);
    std::fprintf(stderr, "fault 0x%08lx at %p (a thread ran code or read data of a module that had gone?) at: %s\n",
                 exception->ExceptionRecord->ExceptionCode, exception->ExceptionRecord->ExceptionAddress, g_step);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 4);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The module is loaded as the host loads it and used only through its exports.
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_loader.Available())
            GTEST_SKIP() << "this system's ntdll does not export LdrLockLoaderLock";
        SetUnhandledExceptionFilter(ReportFault);
        ASSERT_FALSE(IsModuleMapped());
        watchdogDone = CreateEventW(NULL, TRUE, FALSE, NULL);
        watchdog = CreateThread(NULL, 0, Watchdog, watchdogDone, 0, NULL);
        Step("set-up");
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        comStarted = true;
        g_erase = LoadLibraryW(BinaryPath(L"Erase.dll").c_str());
        ASSERT_NE(g_erase, nullptr);
        g_lockTaken = CreateEventW(NULL, TRUE, FALSE, NULL);
        auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
            reinterpret_cast<void*>(GetProcAddress(g_erase, "DllGetClassObject")));
        canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(g_erase, "DllCanUnloadNow")));
        ASSERT_NE(getClassObject, nullptr);
        ASSERT_NE(canUnload, nullptr);
        ASSERT_EQ(getClassObject(kEraseContextMenuClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
        ASSERT_EQ(menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
        owner = CreateWindowExW(0, L"Static", L"explorer window", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
        ASSERT_NE(owner, nullptr);
        folder = BinaryDirectory() + L"\\module-mapping-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    void TearDown() override
    {
        g_loader.Give();
        if (user.joinable())
            user.join();
        DestroyWindow(owner);
        if (init)
            init->Release();
        if (menu)
            menu->Release();
        if (factory)
            factory->Release();
        if (g_erase)
            FreeLibrary(g_erase);
        g_erase = NULL;
        WaitUntil([] { return !IsModuleMapped(); }, kStepTimeoutMs);
        DeleteFileW(file.c_str());
        RemoveDirectoryW(folder.c_str());
        if (g_lockTaken)
            CloseHandle(g_lockTaken);
        g_lockTaken = NULL;
        if (comStarted)
            CoUninitialize();
        if (watchdog) {
            SetEvent(watchdogDone);
            WaitForSingleObject(watchdog, INFINITE);
            CloseHandle(watchdog);
            CloseHandle(watchdogDone);
        }
    }

    // Selects the file, answers Yes, and closes the dialog early with two Cancels once the
    // lock has been taken; returns when the command has.
    void EraseAndCloseEarly(int hookType, HOOKPROC hook)
    {
        FakeDataObject data(FakeDataObject::Mode::Paths, {file});
        ASSERT_EQ(init->Initialize(nullptr, &data, nullptr), S_OK);
        // A thread cannot end while another holds the loader lock: the user's thread is
        // waited for through an event, and joined once the lock has been given back.
        HANDLE userDone = CreateEventW(NULL, TRUE, FALSE, NULL);
        user = std::thread([this, userDone] {
            UserPart();
            SetEvent(userDone);
        });
        HHOOK installed = SetWindowsHookExW(hookType, hook, NULL, GetCurrentThreadId());
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof info;
        info.hwnd = owner;
        info.lpVerb = MAKEINTRESOURCEA(0);
        EXPECT_EQ(menu->InvokeCommand(&info), S_OK);
        Step("the command has returned");
        UnhookWindowsHookEx(installed);
        WaitForSingleObject(userDone, kStepTimeoutMs);
        CloseHandle(userDone);
    }

    static void UserPart()
    {
        Step("waiting for the question");
        HWND question = WaitForOwnDialog(IsQuestion, kStepTimeoutMs);
        if (!question)
            return;
        PostMessageW(question, WM_COMMAND, IDYES, 0);
        Step("answered Yes; waiting for the lock to be taken");
        if (WaitForSingleObject(g_lockTaken, kStepTimeoutMs) != WAIT_OBJECT_0)
            return;
        Step("waiting for the progress dialog");
        HWND dialog = WaitForOwnDialog(IsProgressDialog, kStepTimeoutMs);
        if (!dialog)
            return;
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // aborts
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // ends the dialog at once
        Step("pressed Cancel twice; waiting for the dialog to end");
        WaitUntil([&] { return !IsWindow(dialog); }, kStepTimeoutMs);
        Step("the dialog has ended");
    }

    // What the host does once the command has returned: releases the handler and the class
    // object, and frees the module once it may be unloaded.
    void ReleaseAndUnload()
    {
        Step("releasing and freeing the module");
        init->Release();
        init = nullptr;
        menu->Release();
        menu = nullptr;
        factory->Release();
        factory = nullptr;
        EXPECT_EQ(canUnload(), S_OK) << "nothing of the host's holds the module any more";
        CoFreeUnusedLibraries();
        FreeLibrary(g_erase);
        g_erase = NULL;  // only the worker's own reference may be left
    }

    // The worker was held at a point where it still had to run code of the module. When the
    // module is gone already, letting it go would crash this process: the run ends here.
    void ExpectMappedWhileTheWorkerIsHeld(const char* where)
    {
        if (IsModuleMapped())
            return;
        ADD_FAILURE() << "the module was unmapped while its worker " << where;
        std::fflush(stdout);
        ExitProcess(1);
    }

    HRESULT(STDAPICALLTYPE* canUnload)() = nullptr;
    IClassFactory* factory = nullptr;
    IContextMenu* menu = nullptr;
    IShellExtInit* init = nullptr;
    HWND owner = NULL;
    HANDLE watchdog = NULL, watchdogDone = NULL;
    bool comStarted = false;
    std::wstring folder, file;
    std::thread user;
};

// The worker's thread is created while this thread holds the loader lock, so it cannot run
// its first instruction until the module has been released and freed.
TEST_F(LoadedModule, WorkerHoldsTheModuleFromBeforeItsFirstInstruction)
{
    file = folder + L"\\kept.bin";
    HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);

    EraseAndCloseEarly(WH_CBT, LockAtDialogCreation);
    ASSERT_EQ(g_loader.held, 1) << "the progress dialog was never made";
    ReleaseAndUnload();
    ExpectMappedWhileTheWorkerIsHeld("had not yet started");
    g_loader.Give();
    Step("waiting for the worker to end");

    EXPECT_TRUE(WaitUntil([] { return !IsModuleMapped(); }, kStepTimeoutMs))
        << "the worker ended without giving the module back";
    EXPECT_TRUE(Exists(file)) << "the run was aborted before its first item";
}

// The dialog is closed early while the worker is inside a file; the host releases and frees
// the module at once. The file is still erased to its end and deleted, and only then does
// the module go.
TEST_F(LoadedModule, FileInProgressIsFinishedBeforeTheModuleGoes)
{
    // Several blocks of 16 MiB, so that the erase fills them on threads of its own, which
    // cannot start while the lock is held: the worker waits inside the file.
    constexpr DWORD kSize = 40u << 20;
    file = folder + L"\\in-progress.bin";
    g_busyPath = file;
    std::vector<char> zeros(kSize, 0);
    HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(made, zeros.data(), kSize, &written, nullptr);
    CloseHandle(made);
    ASSERT_EQ(written, kSize);
    // Kept open with every sharing allowed: the content stays readable after the delete.
    HANDLE watch = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);

    EraseAndCloseEarly(WH_CALLWNDPROC, LockAtFileShown);
    ASSERT_EQ(g_loader.held, 1) << "the worker never showed the file";
    ReleaseAndUnload();
    ExpectMappedWhileTheWorkerIsHeld("was inside a file");
    EXPECT_TRUE(Exists(file)) << "the file was done before the module was released; nothing was shown";
    g_loader.Give();
    Step("waiting for the worker to finish the file");

    // The file goes first, then the module; never the other way round.
    bool unmappedWithFileLeft = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const bool mapped = IsModuleMapped();
            if (!mapped && Exists(file))
                unmappedWithFileLeft = true;
            return !mapped;
        },
        kStepTimeoutMs))
        << "the worker ended without giving the module back";
    EXPECT_FALSE(unmappedWithFileLeft);
    EXPECT_FALSE(Exists(file)) << "the file in progress was not deleted";

    // Every stretch of the file was overwritten before the delete.
    std::vector<char> content(kSize);
    DWORD read = 0;
    SetFilePointer(watch, 0, nullptr, FILE_BEGIN);
    ReadFile(watch, content.data(), kSize, &read, nullptr);
    CloseHandle(watch);
    ASSERT_EQ(read, kSize);
    size_t untouched = 0;
    for (size_t at = 0; at < kSize; at += 4096)
        if (std::all_of(content.begin() + at, content.begin() + at + 4096, [](char c) { return c == 0; }))
            ++untouched;
    EXPECT_EQ(untouched, 0u) << "stretches of 4 KiB still hold the original zeros";
}

}  // namespace
