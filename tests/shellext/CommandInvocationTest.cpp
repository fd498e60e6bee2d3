// Choosing the item: the verb check, the question and its texts, the run under the progress
// dialog, one run at a time, and a selection that outlives its object.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <thread>

#include "HandlerFixtures.h"
#include "ModuleServices.h"
#include "ProgressDialog.h"
#include "ScriptedJobs.h"
#include "WindowDriver.h"

namespace {

constexpr wchar_t kStillRunning[] = L"An erase or a free-space clean is still running. Wait until it has finished, then try again.";

bool IsQuestion(HWND window)
{
    return IsMessageBox(window) && WindowText(window).rfind(L"Nimbrel Obliva - selected ", 0) == 0;
}

bool IsStillRunningBox(HWND window)
{
    return IsMessageBox(window) && WindowText(window) == L"Nimbrel Obliva" && MessageBoxText(window) == kStillRunning;
}

bool IsProgressDialog(HWND window)
{
    return WindowText(window) == L"Nimbrel Obliva" && GetDlgItem(window, kDetailBoxId) != NULL;
}

struct Question {
    HWND box = NULL;
    HWND owner = NULL;
    std::wstring caption, text;
    HICON icon = NULL;
    std::vector<int> buttons;
};

// Waits for the question, reads it and answers it.
Question AnswerQuestion(int answer, DWORD timeoutMs = 30000)
{
    Question q;
    q.box = WaitForOwnDialog(IsQuestion, timeoutMs);
    if (!q.box)
        return q;
    q.owner = GetWindow(q.box, GW_OWNER);
    q.caption = WindowText(q.box);
    q.text = MessageBoxText(q.box);
    q.icon = MessageBoxIcon(q.box);
    q.buttons = MessageBoxButtons(q.box);
    PostMessageW(q.box, WM_COMMAND, answer, 0);
    return q;
}

// What the test thread saw of a progress dialog it saw out.
struct Outcome {
    bool pressed = false;
    std::wstring status, detail, button;
};

// Until the command has returned, ends the progress dialog whichever way its run goes: it
// closes by itself on full success, otherwise it waits on "Close" and is pressed.
Outcome SeeRunOut(const volatile LONG& returned)
{
    Outcome seen;
    while (!returned) {
        HWND dialog = FindOwnDialog(IsProgressDialog);
        if (dialog && ControlText(dialog, IDCANCEL) == L"Close") {
            seen.status = ControlText(dialog, kStatusLineId);
            seen.detail = ControlText(dialog, kDetailBoxId);
            seen.button = ControlText(dialog, IDCANCEL);
            Sleep(300);
            if (IsWindow(dialog)) {
                seen.pressed = true;
                ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
            }
        }
        Sleep(5);
    }
    return seen;
}

CMINVOKECOMMANDINFO Invocation(HWND owner, LPCSTR verb)
{
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = verb;
    info.nShow = SW_SHOWNORMAL;
    return info;
}

class CommandInvocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(EraseModule(), nullptr);
        SetModuleInstance(EraseModule());
        owner = CreateWindowExW(0, L"Static", L"test owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
        ASSERT_NE(owner, nullptr);
        scripted::Current().Reset();
        g_jobRunning = 0;
    }
    void TearDown() override
    {
        SetEvent(scripted::Current().release);
        WaitUntil([] { return g_jobRunning == 0; }, 30000);
        scripted::Use(nullptr);
        DestroyWindow(owner);
    }

    HWND owner = NULL;
};

// Anything but the integer offset 0 runs nothing and shows nothing; an empty selection too.
// Offset 1, the drives' clean, shows nothing either on a selection that is not all drives: it
// would fill the drive from the folder it was given.
TEST_F(CommandInvocation, OnlyOffsetZeroWithASelectionAsks)
{
    // A text verb at an address whose low 16 bits are all zero.
    char* aligned = static_cast<char*>(VirtualAlloc(nullptr, 0x10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(aligned, nullptr);
    ASSERT_EQ(reinterpret_cast<ULONG_PTR>(aligned) & 0xFFFF, 0u);
    strcpy(aligned, "erase");
    const struct {
        const char* name;
        LPCSTR verb;
        bool select;
    } cases[] = {
        {"offset 1", MAKEINTRESOURCEA(1), true},
        {"offset 0xFFFF", MAKEINTRESOURCEA(0xFFFF), true},
        {"text verb", "erase", true},
        {"text verb ending in 16 zero bits", aligned, true},
        {"offset 0, empty selection", MAKEINTRESOURCEA(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Handler handler;
        if (c.select)
            ASSERT_EQ(handler.Select({L"C:\\keep.txt"}), S_OK);
        HWND seen = NULL;
        std::thread watcher([&] {
            seen = WaitForOwnDialog([](HWND w) { return IsMessageBox(w) || IsProgressDialog(w); }, 700);
            if (seen)
                PostMessageW(seen, WM_COMMAND, IDNO, 0);
        });
        CMINVOKECOMMANDINFO info = Invocation(owner, c.verb);
        EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
        watcher.join();
        EXPECT_EQ(seen, nullptr) << "a window was shown";
        EXPECT_EQ(handler.Object().Selection().count, c.select ? 1 : 0);
    }
    VirtualFree(aligned, 0, MEM_RELEASE);
}

TEST_F(CommandInvocation, NoDiscardsTheSelectionAndLeavesTheRunAlone)
{
    Handler handler;
    ASSERT_EQ(handler.Select({L"C:\\Users\\Public\\Documents\\notes.txt"}), S_OK);
    Question q;
    std::thread driver([&] { q = AnswerQuestion(IDNO); });
    CMINVOKECOMMANDINFO info = Invocation(owner, MAKEINTRESOURCEA(0));
    EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
    driver.join();
    ASSERT_NE(q.box, nullptr);
    EXPECT_EQ(q.owner, owner);
    EXPECT_EQ(q.caption, L"Nimbrel Obliva - selected \"notes.txt\"");
    EXPECT_EQ(q.text, L"Are you certain that you want to permanently erase\r\n"
                      L"this object and all of its content from the harddrive?");
    EXPECT_EQ(q.icon, LoadIconW(NULL, IDI_QUESTION)) << "the question icon";
    EXPECT_EQ(q.buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(handler.Object().Selection().count, 0);
    EXPECT_EQ(handler.Object().Selection().head.get(), nullptr);
    EXPECT_EQ(g_jobRunning, 0);
}

TEST_F(CommandInvocation, QuestionThatCannotBeShownCountsAsNo)
{
    scripted::Use(scripted::Succeeds);
    Handler handler;
    ASSERT_EQ(handler.Select({L"C:\\a", L"C:\\b"}), S_OK);
    // An owner that is no window: the message box cannot be made.
    CMINVOKECOMMANDINFO info = Invocation(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFF1234)), MAKEINTRESOURCEA(0));
    EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
    EXPECT_EQ(handler.Object().Selection().count, 0);
    EXPECT_EQ(scripted::Current().done, 0) << "no run started";
}

TEST_F(CommandInvocation, YesRunsTheDialogOverTheSelection)
{
    scripted::Use(scripted::Succeeds);
    Handler handler;
    ASSERT_EQ(handler.Select({L"C:\\one", L"C:\\two", L"C:\\three"}), S_OK);
    Question q;
    HWND dialog = NULL, dialogOwner = NULL;
    std::thread driver([&] {
        q = AnswerQuestion(IDYES);
        dialog = WaitForOwnDialog(IsProgressDialog, 5000);
        if (dialog)
            dialogOwner = GetWindow(dialog, GW_OWNER);
    });
    CMINVOKECOMMANDINFO info = Invocation(owner, MAKEINTRESOURCEA(0));
    EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
    // Returned only after the dialog closed by itself.
    EXPECT_EQ(scripted::Current().done, 1);
    driver.join();
    EXPECT_EQ(q.caption, L"Nimbrel Obliva - selected 3 objects");
    EXPECT_EQ(q.text, L"Are you certain that you want to permanently erase\r\n"
                      L"these objects and their content from the harddrive?");
    if (dialog) {  // a fast run may close the dialog before the test thread sees it
        EXPECT_EQ(dialogOwner, owner);
        EXPECT_FALSE(IsWindow(dialog));
    }
    EXPECT_EQ(scripted::Current().pathsRead, (std::vector<std::wstring>{L"C:\\one", L"C:\\two", L"C:\\three"}));
    EXPECT_EQ(handler.Object().Selection().count, 0);
    EXPECT_EQ(handler.Object().Selection().head.get(), nullptr);
    EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }));
}

TEST_F(CommandInvocation, NoDialogGivesTheSelectionBack)
{
    scripted::Use(scripted::Succeeds);
    Handler handler;
    ASSERT_EQ(handler.Select({L"C:\\one", L"C:\\two"}), S_OK);
    std::thread driver([&] { AnswerQuestion(IDYES); });
    // No template, no activation context: the dialog cannot open. The question's words come
    // from the program's own copy of the string table.
    SetModuleInstance(nullptr);
    CMINVOKECOMMANDINFO info = Invocation(owner, MAKEINTRESOURCEA(0));
    EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
    driver.join();
    EXPECT_EQ(handler.Paths(), (std::vector<std::wstring>{L"C:\\one", L"C:\\two"}));
    EXPECT_EQ(g_jobRunning, 0) << "a later command may run";
    EXPECT_EQ(scripted::Current().done, 0);
}

// Two fast Cancels close the dialog while the worker still runs; Explorer then releases the
// object at once. The worker still finds the whole selection, and no second run starts
// until it has ended.
TEST_F(CommandInvocation, EarlyCloseKeepsTheSelectionAndRefusesASecondRun)
{
    scripted::Use(scripted::RunsUntilAborted);
    Handler* first = new Handler;
    ASSERT_EQ(first->Select({L"C:\\first\\a.txt", L"C:\\first\\b.txt"}), S_OK);
    HWND dialog = NULL;
    std::thread driver([&] {
        AnswerQuestion(IDYES);
        dialog = WaitForOwnDialog(IsProgressDialog);
        if (!dialog)
            return;
        WaitForSingleObject(scripted::Current().busy, 10000);
        ClickUntil(dialog, IDCANCEL, [] { return scripted::Current().sawAbort != 0; });
        ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
    });
    CMINVOKECOMMANDINFO info = Invocation(owner, MAKEINTRESOURCEA(0));
    EXPECT_EQ(first->menu->InvokeCommand(&info), S_OK);
    driver.join();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindow(dialog));
    delete first;  // the last release: the object and its own list are gone
    ASSERT_EQ(g_jobRunning, 1) << "the worker is still running";

    // Another object's command is refused while the worker runs; its selection stays.
    Handler second;
    ASSERT_EQ(second.Select({L"C:\\second.txt"}), S_OK);
    HWND refusal = NULL, refusalOwner = NULL, question = NULL;
    std::thread answerer([&] {
        HWND box = WaitForOwnDialog([](HWND w) { return IsStillRunningBox(w) || IsQuestion(w); }, 5000);
        if (box && IsQuestion(box)) {
            question = box;
            PostMessageW(box, WM_COMMAND, IDNO, 0);
        } else if (box) {
            refusal = box;
            refusalOwner = GetWindow(refusal, GW_OWNER);
            PostMessageW(refusal, WM_COMMAND, IDOK, 0);
        }
    });
    EXPECT_EQ(second.menu->InvokeCommand(&info), S_OK);
    answerer.join();
    EXPECT_NE(refusal, nullptr) << "the user is told that an erase is still running";
    EXPECT_EQ(refusalOwner, owner);
    EXPECT_EQ(question, nullptr) << "no question while the worker runs";
    ASSERT_EQ(second.Object().Selection().count, 1);

    // The worker ends with the selection it was given, read after the object's release.
    SetEvent(scripted::Current().release);
    ASSERT_TRUE(WaitUntil([] { return g_jobRunning == 0; }));
    EXPECT_EQ(scripted::Current().pathsRead, (std::vector<std::wstring>{L"C:\\first\\a.txt", L"C:\\first\\b.txt"}));

    // Now a new run may start.
    scripted::Current().Reset();
    scripted::Use(scripted::Succeeds);
    Question q;
    std::thread again([&] { q = AnswerQuestion(IDYES); });
    EXPECT_EQ(second.menu->InvokeCommand(&info), S_OK);
    again.join();
    EXPECT_EQ(q.caption, L"Nimbrel Obliva - selected \"C:\\second.txt\"");
    EXPECT_EQ(scripted::Current().pathsRead, std::vector<std::wstring>{L"C:\\second.txt"});
}

// The whole road with the erase job of the module: an over-long selected path is shown as
// one object and never cut to the existing file its first 259 characters name.
TEST_F(CommandInvocation, OverLongPathNeverReachesTheFileItsCutWouldName)
{
    std::wstring folder = ScratchPath(L"nimbrel-long");
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring neighbour = folder + L"\\" + std::wstring(259 - folder.size() - 1, L'f');
    ASSERT_EQ(neighbour.size(), 259u);
    HANDLE file = CreateFileW(neighbour.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "keep me", 7, &written, nullptr);
    CloseHandle(file);
    std::wstring selected = neighbour + std::wstring(41, L'x');

    Handler handler;
    ASSERT_EQ(handler.Select({selected}), S_OK);
    Question q;
    volatile LONG returned = 0;
    std::thread driver([&] {
        q = AnswerQuestion(IDYES);
        SeeRunOut(returned);
    });
    CMINVOKECOMMANDINFO info = Invocation(owner, MAKEINTRESOURCEA(0));
    EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
    InterlockedExchange(&returned, 1);
    driver.join();
    EXPECT_EQ(q.caption, L"Nimbrel Obliva - selected 1 object");
    ASSERT_TRUE(WaitUntil([] { return g_jobRunning == 0; }, 30000));
    EXPECT_EQ(handler.Object().Selection().count, 0);

    file = CreateFileW(neighbour.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the file named by the cut path is still there";
    char content[16] = {};
    DWORD read = 0;
    ReadFile(file, content, sizeof content, &read, nullptr);
    CloseHandle(file);
    EXPECT_EQ(std::string(content, read), "keep me");
    DeleteFileW(neighbour.c_str());
    RemoveDirectoryW(folder.c_str());
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The whole road with the erase job of the module, on real files: the outcome in the dialog
// and the files on disk.
TEST_F(CommandInvocation, WholeRoadOnRealFiles)
{
    const std::wstring folder = ScratchPath(L"nimbrel-road");
    const struct {
        const char* name;
        int lockedIndex;  // the file held open without sharing, or -1
        bool closesByItself;
        const wchar_t* status;
        const wchar_t* detail;
    } rows[] = {
        {"all erased", -1, true, L"All selected objects have been erased.", L""},
        {"second locked", 1, false, L"Erasing completed.", L"Some of selected objects couldn't be erased."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CreateDirectoryW(folder.c_str(), nullptr);
        std::vector<std::wstring> paths = {folder + L"\\one.bin", folder + L"\\two.bin", folder + L"\\three.bin"};
        for (const auto& p : paths) {
            HANDLE file = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(file, "secret content", 14, &written, nullptr);
            CloseHandle(file);
        }
        HANDLE locked = INVALID_HANDLE_VALUE;
        if (row.lockedIndex >= 0)
            locked = CreateFileW(paths[static_cast<size_t>(row.lockedIndex)].c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);

        Handler handler;
        ASSERT_EQ(handler.Select(paths), S_OK);
        Outcome seen;
        volatile LONG returned = 0;
        std::thread driver([&] {
            AnswerQuestion(IDYES);
            seen = SeeRunOut(returned);
        });
        CMINVOKECOMMANDINFO info = Invocation(owner, MAKEINTRESOURCEA(0));
        EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
        InterlockedExchange(&returned, 1);
        driver.join();
        ASSERT_TRUE(WaitUntil([] { return g_jobRunning == 0; }, 60000));
        if (locked != INVALID_HANDLE_VALUE)
            CloseHandle(locked);
        EXPECT_EQ(handler.Object().Selection().count, 0);
        std::vector<bool> left;
        for (const auto& p : paths)
            left.push_back(Exists(p));
        for (const auto& p : paths)
            DeleteFileW(p.c_str());
        RemoveDirectoryW(folder.c_str());

        EXPECT_EQ(seen.pressed, !row.closesByItself);
        if (!row.closesByItself) {
            EXPECT_EQ(seen.status, row.status);
            EXPECT_EQ(seen.detail, row.detail);
            EXPECT_EQ(seen.button, L"Close");
        }
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(left[i], static_cast<int>(i) == row.lockedIndex) << i;
    }
}

}  // namespace
