// shellhost: walks the road of one erase the way Explorer does.
//
//   shellhost.exe [--item TEXT] [--yes [--yes-drive]] [--shots FOLDER] PATH...
//
// It registers Erase.dll (found beside this program) when the registry does not name it yet,
// creates the handler through the registry, gives it the shell's own data object for the
// paths, builds the shell's own item menu for them and lets the handler add its item, shows
// that menu, invokes the handler's item (--item TEXT names it by its exact text, "&Erase"
// when not given) by its identifier and lets the confirmation and the progress dialog run
// for real. With --yes the program answers the confirmation itself and closes the
// menu after showing it; without it a person picks the item and answers. The question about a
// whole drive is answered No under --yes, and Yes only with --yes-drive as well. Another item
// than "&Erase" asks its own question: under --yes any question of the program that offers
// Yes (a message box with a Yes button) is answered Yes, the clean's as well; an outcome
// that leaves the progress dialog up is closed under --yes. With --shots it
// saves pictures of the menu, the confirmation and the progress dialog as BMP files.
//
// It prints the progress dialog's last status and detail texts, with --yes the time from the
// answer to the progress dialog's end, and what is left on disk, and exits with 0 only when
// every selected item is gone and the status reports full success.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include "Owners.h"
#include "ProductGuids.h"

namespace {

const wchar_t kConfirmCaptionStart[] = L"Nimbrel Obliva - selected ";
const wchar_t kProgressTitle[] = L"Nimbrel Obliva";
const wchar_t kFullSuccess[] = L"All selected objects have been erased.";
const wchar_t kDriveQuestionStart[] = L"You have chosen to erase entire drive ";
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr UINT kShellFirst = 1;
constexpr UINT kShellLast = 0x7FFF;
constexpr UINT kHandlerFirst = 0x8000;
constexpr UINT kHandlerLast = 0xFFFF;

struct Options {
    std::wstring item = L"&Erase";
    bool yes = false;
    bool yesDrive = false;
    std::wstring shots;
    std::vector<std::wstring> paths;
};

// What the watcher and the hook see; guarded by g_lock. A hook procedure takes no parameter of
// ours, so these are process-wide.
SRWLOCK g_lock = SRWLOCK_INIT;
std::wstring g_status;
std::wstring g_detail;
bool g_sawProgress = false;
LARGE_INTEGER g_answered;  // when --yes answered the confirmation; 0 until then

// The kinds this program holds beside those of Owners.h.
using UniquePidl = UniqueCoTaskMem<std::remove_pointer_t<PIDLIST_ABSOLUTE>>;
using UniqueMenu = UniqueAny<CloseTraits<HMENU, DestroyMenu>>;
using UniqueWindow = UniqueAny<CloseTraits<HWND, DestroyWindow>>;
using UniqueHook = UniqueAny<CloseTraits<HHOOK, UnhookWindowsHookEx>>;
// A device context from CreateCompatibleDC, given back with DeleteDC.
using UniqueMemoryDc = UniqueAny<CloseTraits<HDC, DeleteDC>>;

struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope()
    {
        if (SUCCEEDED(hr))
            CoUninitialize();
    }
};

template <class I>
void** OutPointer(UniqueCom<I>& object)
{
    return reinterpret_cast<void**>(object.put());
}

std::wstring Narrowless(const wchar_t* s)
{
    return s ? std::wstring(s) : std::wstring();
}

void Print(const wchar_t* label, const std::wstring& text)
{
    // Console output in UTF-8, so that any path survives the trip.
    std::wstring line = std::wstring(label) + text + L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1)
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &out[0], bytes, nullptr, nullptr);
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

// Saves the screen area of a window as a 24-bit BMP file.
void SaveWindowPicture(HWND window, const std::wstring& file)
{
    RECT r;
    if (!GetWindowRect(window, &r))
        return;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return;
    UniqueScreenDc screen(GetDC(nullptr));
    UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    // Declared after the memory DC, so given back before it, once it is no longer selected.
    UniqueBitmap bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
        BitBlt(memory.get(), 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY);
        GdiFlush();
        DWORD stride = ((width * 3) + 3) & ~3u;
        DWORD pixels = stride * height;
        BITMAPFILEHEADER header = {};
        header.bfType = 0x4D42;
        header.bfOffBits = sizeof header + sizeof info.bmiHeader;
        header.bfSize = header.bfOffBits + pixels;
        UniqueFile out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (out) {
            DWORD written;
            WriteFile(out.get(), &header, sizeof header, &written, nullptr);
            WriteFile(out.get(), &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
            WriteFile(out.get(), bits, pixels, &written, nullptr);
        }
        SelectObject(memory.get(), old);
    }
}

std::wstring WindowText(HWND window)
{
    wchar_t text[1024] = L"";
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring ClassName(HWND window)
{
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

bool IsProgressDialog(HWND window)
{
    return window && ClassName(window) == L"#32770" && WindowText(window) == kProgressTitle;
}

// Sees every text the worker sends to the progress dialog's status line and detail box.
LRESULT CALLBACK TextHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == WM_SETTEXT && IsProgressDialog(GetParent(message->hwnd))) {
            int id = GetDlgCtrlID(message->hwnd);
            std::wstring text = Narrowless(reinterpret_cast<const wchar_t*>(message->lParam));
            AcquireSRWLockExclusive(&g_lock);
            if (id == 201)
                g_status = text;
            else if (id == 206)
                g_detail = text;
            ReleaseSRWLockExclusive(&g_lock);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct WatchState {
    const Options* options;
    DWORD processId;
    bool menuShot = false, confirmShot = false, progressShot = false, partwayShot = false;
};

// Answers a question Yes, noting the moment of the first answer.
void AnswerYes(HWND question)
{
    AcquireSRWLockExclusive(&g_lock);
    if (g_answered.QuadPart == 0)
        QueryPerformanceCounter(&g_answered);
    ReleaseSRWLockExclusive(&g_lock);
    PostMessageW(question, WM_COMMAND, IDYES, 0);
}

BOOL CALLBACK WatchWindow(HWND window, LPARAM param)
{
    WatchState& state = *reinterpret_cast<WatchState*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != state.processId || !IsWindowVisible(window))
        return TRUE;
    std::wstring cls = ClassName(window);
    const std::wstring& shots = state.options->shots;
    if (cls == L"#32768") {
        if (!state.menuShot) {
            Sleep(300);  // let the menu paint its items
            if (!shots.empty())
                SaveWindowPicture(window, shots + L"\\1-menu.bmp");
            state.menuShot = true;
            if (state.options->yes)
                PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
        }
        return TRUE;
    }
    if (cls != L"#32770")
        return TRUE;
    std::wstring title = WindowText(window);
    if (title.compare(0, wcslen(kConfirmCaptionStart), kConfirmCaptionStart) == 0) {
        if (!state.confirmShot) {
            Sleep(300);
            if (!shots.empty())
                SaveWindowPicture(window, shots + L"\\2-confirm.bmp");
            state.confirmShot = true;
        }
        if (state.options->yes)
            AnswerYes(window);
        return TRUE;
    }
    HWND boxText = GetDlgItem(window, kMessageBoxTextId);
    if (title == kProgressTitle && boxText &&
        WindowText(boxText).compare(0, wcslen(kDriveQuestionStart), kDriveQuestionStart) == 0) {
        if (state.options->yes)
            PostMessageW(window, WM_COMMAND, state.options->yesDrive ? IDYES : IDNO, 0);
        return TRUE;
    }
    // The question of another item than "&Erase": whatever its caption, a box that offers Yes.
    if (state.options->yes && state.options->item != L"&Erase" && boxText && GetDlgItem(window, IDYES)) {
        AnswerYes(window);
        return TRUE;
    }
    if (title == kProgressTitle) {
        AcquireSRWLockExclusive(&g_lock);
        g_sawProgress = true;
        bool showsPath = !g_detail.empty() || g_status != L"";
        ReleaseSRWLockExclusive(&g_lock);
        if (!state.progressShot && showsPath) {
            Sleep(100);
            if (!shots.empty() && IsWindowVisible(window))
                SaveWindowPicture(window, shots + L"\\3-progress.bmp");
            state.progressShot = true;
        }
        // A long erase is pictured again once its bar stands partway (control 207).
        HWND bar = GetDlgItem(window, 207);
        const LRESULT high = bar ? SendMessageW(bar, PBM_GETRANGE, FALSE, 0) : 0;
        const LRESULT position = bar ? SendMessageW(bar, PBM_GETPOS, 0, 0) : 0;
        if (!state.partwayShot && position > high / 3 && position < high * 2 / 3) {
            if (!shots.empty() && IsWindowVisible(window))
                SaveWindowPicture(window, shots + L"\\3-progress.bmp");
            state.partwayShot = true;
        }
        // An outcome that is not full success leaves the dialog up until Close is pressed.
        HWND button = GetDlgItem(window, IDCANCEL);
        if (state.options->yes && button && WindowText(button) == L"Close")
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    }
    return TRUE;
}

// What the watcher thread starts with; Run keeps it until the thread has ended.
struct WatcherStart {
    const Options* options;
    HANDLE stop;  // set when the watcher is to end
};

DWORD WINAPI Watcher(LPVOID param)
{
    const WatcherStart& start = *static_cast<const WatcherStart*>(param);
    WatchState state = {};
    state.options = start.options;
    state.processId = GetCurrentProcessId();
    while (WaitForSingleObject(start.stop, 20) == WAIT_TIMEOUT)
        EnumWindows(WatchWindow, reinterpret_cast<LPARAM>(&state));
    return 0;
}

// Registers the DLL beside this program unless the class already names it.
bool EnsureRegistered(const std::wstring& dll)
{
    wchar_t classId[39];
    StringFromGUID2(kEraseContextMenuClassId, classId, 39);
    const std::wstring serverKey = L"CLSID\\" + std::wstring(classId) + L"\\InprocServer32";
    wchar_t registered[MAX_PATH] = L"";
    DWORD size = sizeof registered;
    if (RegGetValueW(HKEY_CLASSES_ROOT, serverKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, registered, &size) ==
        ERROR_SUCCESS) {
        wchar_t longForm[MAX_PATH] = L"";
        if (GetLongPathNameW(registered, longForm, MAX_PATH) && lstrcmpiW(longForm, dll.c_str()) == 0)
            return true;
    }
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(system) + L"\\regsvr32.exe\" /s \"" + dll + L"\"";
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    UniqueHandle process(pi.hProcess);
    UniqueHandle thread(pi.hThread);
    WaitForSingleObject(process.get(), 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    Print(L"registered: ", dll + (code == 0 ? L"" : L" (regsvr32 failed)"));
    return code == 0;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--yes")
            options.yes = true;
        else if (arg == L"--yes-drive")
            options.yesDrive = true;
        else if (arg == L"--item" && i + 1 < argc)
            options.item = argv[++i];
        else if (arg == L"--shots" && i + 1 < argc)
            options.shots = argv[++i];
        else if (arg.compare(0, 2, L"--") == 0)
            return false;
        else
            options.paths.push_back(arg);
    }
    return !options.paths.empty();
}

// The identifier of the menu item whose text is exactly text, or 0.
UINT FindItem(HMENU menu, const wchar_t* text)
{
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t itemText[256] = L"";
        if (GetMenuStringW(menu, i, itemText, 256, MF_BYPOSITION) && lstrcmpW(itemText, text) == 0)
            return GetMenuItemID(menu, i);
    }
    return 0;
}

int Run(const Options& options)
{
    ComScope com;
    if (FAILED(com.hr)) {
        Print(L"error: ", L"COM could not be started");
        return 3;
    }
    std::wstring dll = ProgramFolder() + L"\\Erase.dll";
    if (!EnsureRegistered(dll)) {
        Print(L"error: ", L"Erase.dll could not be registered");
        return 3;
    }

    // The selection, as Explorer has it: item ids under one parent folder.
    std::vector<UniquePidl> items(options.paths.size());
    for (size_t i = 0; i < options.paths.size(); ++i) {
        if (FAILED(SHParseDisplayName(options.paths[i].c_str(), nullptr, items[i].put(), 0, nullptr))) {
            Print(L"error: no such item: ", options.paths[i]);
            return 3;
        }
    }
    UniqueCom<IShellFolder> parent;
    PCUITEMID_CHILD first = nullptr;
    if (FAILED(SHBindToParent(items[0].get(), IID_IShellFolder, OutPointer(parent), &first))) {
        Print(L"error: ", L"the parent folder cannot be opened");
        return 3;
    }
    std::vector<PCUITEMID_CHILD> children;
    for (const UniquePidl& item : items)
        children.push_back(ILFindLastID(item.get()));

    UniqueWindow owner(CreateWindowExW(0, L"STATIC", L"Nimbrel Obliva shell host", WS_OVERLAPPEDWINDOW, 40, 40,
                                       480, 320, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    UniqueCom<IDataObject> data;
    UniqueCom<IContextMenu> shellMenu;
    HRESULT hr = parent.get()->GetUIObjectOf(owner.get(), static_cast<UINT>(children.size()), children.data(),
                                             IID_IDataObject, nullptr, OutPointer(data));
    if (FAILED(hr)) {
        Print(L"error: ", L"the shell gives no data object for the selection (all paths need one parent folder)");
        return 3;
    }
    parent.get()->GetUIObjectOf(owner.get(), static_cast<UINT>(children.size()), children.data(), IID_IContextMenu,
                                nullptr, OutPointer(shellMenu));

    UniqueCom<IShellExtInit> init;
    hr = CoCreateInstance(kEraseContextMenuClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                          OutPointer(init));
    if (FAILED(hr)) {
        wchar_t code[16];
        wsprintfW(code, L"0x%08X", static_cast<unsigned>(hr));
        Print(L"error: the handler cannot be created: ", code);
        return 3;
    }
    UniqueCom<IContextMenu> handler;
    init.get()->QueryInterface(IID_IContextMenu, OutPointer(handler));
    UniquePidl folder;
    SHGetIDListFromObject(parent.get(), folder.put());
    init.get()->Initialize(folder.get(), data.get(), nullptr);

    UniqueMenu menu(CreatePopupMenu());
    if (shellMenu)
        shellMenu.get()->QueryContextMenu(menu.get(), 0, kShellFirst, kShellLast, CMF_NORMAL);
    handler.get()->QueryContextMenu(menu.get(), 0, kHandlerFirst, kHandlerLast, CMF_NORMAL);
    UINT eraseId = FindItem(menu.get(), options.item.c_str());
    if (eraseId < kHandlerFirst) {
        Print(L"error: the menu holds no item of the handler named ", L"\"" + options.item + L"\"");
        return 3;
    }

    UniqueHandle stopWatcher(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    WatcherStart watcherStart = {&options, stopWatcher.get()};
    UniqueHook hook(SetWindowsHookExW(WH_CALLWNDPROC, TextHook, nullptr, GetCurrentThreadId()));
    UniqueHandle watcher(CreateThread(nullptr, 0, Watcher, &watcherStart, 0, nullptr));

    ShowWindow(owner.get(), SW_SHOWNORMAL);
    SetForegroundWindow(owner.get());
    UINT chosen = TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, 120, 80, owner.get(), nullptr);
    if (options.yes)
        chosen = eraseId;
    menu.reset();

    if (chosen == eraseId) {
        CMINVOKECOMMANDINFO invoke = {};
        invoke.cbSize = sizeof invoke;
        invoke.hwnd = owner.get();
        invoke.lpVerb = MAKEINTRESOURCEA(eraseId - kHandlerFirst);
        invoke.nShow = SW_SHOWNORMAL;
        handler.get()->InvokeCommand(&invoke);
        LARGE_INTEGER returned, frequency;
        QueryPerformanceCounter(&returned);
        QueryPerformanceFrequency(&frequency);
        AcquireSRWLockExclusive(&g_lock);
        const LARGE_INTEGER answered = g_answered;
        ReleaseSRWLockExclusive(&g_lock);
        if (answered.QuadPart != 0) {
            // The erase as the user waits for it: from the answer to the progress dialog's end.
            wchar_t seconds[32];
            swprintf(seconds, 32, L"%.3f",
                     static_cast<double>(returned.QuadPart - answered.QuadPart) / frequency.QuadPart);
            Print(L"erase seconds, from Yes to the dialog's end: ", seconds);
        }
    } else {
        Print(L"note: ", L"\"" + options.item + L"\" was not chosen");
    }

    SetEvent(stopWatcher.get());
    WaitForSingleObject(watcher.get(), INFINITE);
    watcher.reset();
    hook.reset();
    owner.reset();

    AcquireSRWLockExclusive(&g_lock);
    bool sawProgress = g_sawProgress || !g_status.empty();
    std::wstring status = g_status, detail = g_detail;
    ReleaseSRWLockExclusive(&g_lock);
    Print(L"status: ", sawProgress ? status : std::wstring(L"(no progress dialog)"));
    Print(L"detail: ", detail);
    bool allGone = true;
    for (const std::wstring& path : options.paths) {
        bool left = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        Print(left ? L"left on disk: " : L"gone: ", path);
        allGone = allGone && !left;
    }
    return (allGone && status == kFullSuccess) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs("usage: shellhost.exe [--item TEXT] [--yes [--yes-drive]] [--shots FOLDER] PATH...\n", stderr);
        return 2;
    }
    return Run(options);
}
