// Progress dialog 201 for real, under a window system: the template as shipped in Erase.dll,
// then the running dialog driven by a test thread while a scripted job plays the worker.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <thread>

#include "CentreWindow.h"
#include "DialogTemplate.h"
#include "ModuleInstanceTest.h"
#include "ModuleServices.h"
#include "ProgressDialog.h"
#include "Settings.h"
#include "ScriptedJobs.h"
#include "TestPaths.h"
#include "WindowDriver.h"

namespace {

constexpr wchar_t kTitle[] = L"Nimbrel Obliva";

HMODULE EraseModule()
{
    // Mapped without its start-up (which reads and may write the settings file that other
    // test programs use at the same time): only its resources and its manifest are needed.
    static HMODULE module = LoadLibraryExW(BinaryPath(L"Erase.dll").c_str(), NULL, DONT_RESOLVE_DLL_REFERENCES);
    return module;
}

// Erase.dll is mapped without its start-up, which would have started the common controls
// of its manifest; the dialog's bar needs them.
void StartCommonControls()
{
    CallInModuleContext(
        [](void*) {
            HMODULE comctl = LoadLibraryW(L"Comctl32.dll");
            auto init = comctl ? reinterpret_cast<void(WINAPI*)()>(
                                     reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControls")))
                               : nullptr;
            if (init)
                init();
        },
        nullptr);
}

bool IsProgressDialog(HWND window)
{
    return WindowText(window) == kTitle && GetDlgItem(window, kDetailBoxId) != NULL;
}

class ProgressDialogRun : public ModuleInstanceTest<EraseModule> {
protected:
    void SetUp() override
    {
        ModuleInstanceTest::SetUp();
        if (HasFatalFailure())
            return;
        StartCommonControls();
        scripted::Current().Reset();
        NewRun(RunKind::Erase, {L"C:\\one.txt", L"C:\\two.txt"});
    }
    void TearDown() override
    {
        // A worker left running would outlive the test.
        SetEvent(scripted::Current().release);
        WaitUntil([] { return g_jobRunning == 0; });
        scripted::Use(nullptr);
    }

    // A fresh run of kind over paths in run, and the one-run claim taken for it, as a command
    // does.
    void NewRun(RunKind kind, std::initializer_list<const wchar_t*> paths)
    {
        run.reset(NewDialogRun(kind));
        ASSERT_TRUE(run);
        for (const wchar_t* path : paths)
            ASSERT_TRUE(Append(run.get()->run.selection, path));
        g_jobRunning = 1;
    }
    // The paths of the run that the caller still holds.
    int HeldPaths() const { return run ? run.get()->run.selection.count : -1; }

    UniqueDialogRun run;
};

TEST(ProgressDialogTemplate, HasNoCloseBoxAndItsFourControls)
{
    ASSERT_NE(EraseModule(), nullptr);
    const DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    EXPECT_EQ(style & WS_SYSMENU, 0u) << "no system menu, so no close box";
    const DWORD child = WS_CHILD | WS_VISIBLE;
    ExpectDialogTemplate(EraseModule(), 201,
                         {style, 186, 95, kTitle,
                          {
                              {IDCANCEL, L"button", child | WS_TABSTOP | BS_DEFPUSHBUTTON, 129, 74, 50, 14, L"Cancel"},
                              {201, L"static", child | WS_GROUP | SS_LEFT, 7, 7, 172, 8, L"Erasing:"},
                              {206, L"edit", child | WS_TABSTOP | ES_MULTILINE | ES_READONLY, 7, 18, 172, 50, L""},
                              // The bar: in the strip left of the button, clear of it and of the detail box.
                              {kProgressBarId, PROGRESS_CLASSW, child | PBS_SMOOTH, 7, 76, 115, 10, L""},
                          }});
}

TEST(CentreWindow, PlacesTheWindowInTheFullScreenClientArea)
{
    const int widths[] = {400, GetSystemMetrics(SM_CXFULLSCREEN) + 101};
    for (int width : widths) {
        HWND window = CreateWindowExW(0, L"Static", L"", WS_POPUP, 3, 4, width, 100, NULL, NULL, NULL, NULL);
        ASSERT_NE(window, nullptr);
        CentreWindowOnScreen(window);
        RECT rect;
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2) << width;
        EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYFULLSCREEN) - 100) / 2);
        EXPECT_EQ(rect.right - rect.left, width);
        EXPECT_EQ(rect.bottom - rect.top, 100);
        DestroyWindow(window);
    }
}

// How the user presses the button: a click, Esc or Enter all come as IDCANCEL.
enum class Press { Click, Escape, Enter };

// Presses Cancel the given way until done() holds (see ClickUntil: a press can be lost when
// another window takes the focus meanwhile).
bool PressCancelUntil(HWND dialog, Press how, const std::function<bool()>& done)
{
    if (how == Press::Click)
        return ClickUntil(dialog, IDCANCEL, done);
    for (int i = 0; i < 5; ++i) {
        PostMessageW(dialog, WM_KEYDOWN, how == Press::Escape ? VK_ESCAPE : VK_RETURN, 0);
        if (WaitUntil(done, 3000))
            return true;
    }
    return false;
}

bool Aborted()
{
    return scripted::Current().sawAbort != 0;
}

class ProgressDialogPress : public ProgressDialogRun, public ::testing::WithParamInterface<Press> {};

TEST_P(ProgressDialogPress, FirstPressAbortsSecondClosesAfterTheOutcome)
{
    scripted::Use(scripted::RunsUntilAborted);
    struct Seen {
        HWND dialog = NULL;
        std::wstring title, button, status, detail, afterPress, outcome, closeCaption;
        bool systemMenu = true;
        RECT rect = {};
        int abortAfterFirstPress = -1;
        bool stillOpenAfterFirstPress = false;
    } seen;
    std::thread driver([&] {
        seen.dialog = WaitForOwnDialog(IsProgressDialog);
        if (!seen.dialog)
            return;
        WaitForSingleObject(scripted::Current().busy, 10000);
        seen.title = WindowText(seen.dialog);
        seen.systemMenu = (GetWindowLongW(seen.dialog, GWL_STYLE) & WS_SYSMENU) != 0;
        GetWindowRect(seen.dialog, &seen.rect);
        seen.button = ControlText(seen.dialog, IDCANCEL);
        seen.status = ControlText(seen.dialog, kStatusLineId);
        WaitUntil([&] { return ControlText(seen.dialog, kDetailBoxId) == scripted::kBusyPath; });
        seen.detail = ControlText(seen.dialog, kDetailBoxId);
        PressCancelUntil(seen.dialog, GetParam(), Aborted);
        seen.abortAfterFirstPress = scripted::Current().sawAbort;
        Sleep(100);
        seen.stillOpenAfterFirstPress = IsWindow(seen.dialog) && IsWindowVisible(seen.dialog);
        seen.afterPress = ControlText(seen.dialog, IDCANCEL);
        SetEvent(scripted::Current().release);
        WaitUntil([&] { return ControlText(seen.dialog, IDCANCEL) == L"Close"; });
        seen.outcome = ControlText(seen.dialog, kStatusLineId);
        seen.closeCaption = ControlText(seen.dialog, IDCANCEL);
        PressCancelUntil(seen.dialog, GetParam(), [&] { return !IsWindow(seen.dialog); });
    });
    bool started = RunProgressDialog(NULL, run);
    driver.join();

    EXPECT_TRUE(started);
    ASSERT_NE(seen.dialog, nullptr) << "the dialog never appeared";
    EXPECT_EQ(seen.title, kTitle);
    EXPECT_FALSE(seen.systemMenu);
    EXPECT_EQ(seen.rect.left, (GetSystemMetrics(SM_CXFULLSCREEN) - (seen.rect.right - seen.rect.left)) / 2);
    EXPECT_EQ(seen.rect.top, (GetSystemMetrics(SM_CYFULLSCREEN) - (seen.rect.bottom - seen.rect.top)) / 2);
    EXPECT_EQ(seen.button, L"Cancel");
    EXPECT_EQ(seen.status, L"Erasing:");
    EXPECT_EQ(seen.detail, scripted::kBusyPath);
    EXPECT_EQ(seen.abortAfterFirstPress, 1);
    EXPECT_TRUE(seen.stillOpenAfterFirstPress) << "the first press only aborts";
    EXPECT_EQ(seen.afterPress, L"Cancel");
    EXPECT_EQ(seen.outcome, L"Erasing has been aborted.");
    EXPECT_EQ(seen.closeCaption, L"Close");
    EXPECT_FALSE(IsWindow(seen.dialog));
    EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }));
}

INSTANTIATE_TEST_SUITE_P(EveryWayToPress, ProgressDialogPress,
                         ::testing::Values(Press::Click, Press::Escape, Press::Enter));

TEST_F(ProgressDialogRun, FullSuccessClosesTheDialogByItself)
{
    scripted::Use(scripted::Succeeds);
    bool started = RunProgressDialog(NULL, run);  // returns only when the dialog has ended
    EXPECT_TRUE(started);
    EXPECT_FALSE(run) << "the worker took the run";
    EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }));
    EXPECT_EQ(scripted::Current().sawAbort, 0);
    ASSERT_EQ(scripted::Current().pathsRead.size(), 2u);
    EXPECT_EQ(scripted::Current().pathsRead[0], L"C:\\one.txt");
}

// The worker runs the job of the run's kind: a clean of free space must never start an erase
// of what it was given. A folder given to a clean is refused and stays; given to an erase, it
// goes.
TEST_F(ProgressDialogRun, TheRunsKindPicksItsJob)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"nimbrel-kind-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\kept").c_str(), NULL));
    scripted::Use(nullptr);
    // Reads the dialog's last status and closes it when the run leaves it open.
    auto runUnderTheDialog = [&](RunKind kind) {
        std::wstring status;
        volatile LONG returned = 0;
        std::thread driver([&] {
            // A dialog that closes by itself may be gone before it is seen.
            HWND dialog = NULL;
            WaitUntil([&] { return returned || (dialog = FindOwnDialog(IsProgressDialog)) != NULL; }, 30000);
            if (!dialog)
                return;
            WaitUntil([&] {
                const std::wstring text = ControlText(dialog, kStatusLineId);
                if (IsWindow(dialog) && text != L"Erasing:")
                    status = text;
                return !IsWindow(dialog) || ControlText(dialog, IDCANCEL) == L"Close";
            });
            ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
        });
        NewRun(kind, {folder.c_str()});
        EXPECT_TRUE(RunProgressDialog(NULL, run));
        InterlockedExchange(&returned, 1);
        driver.join();
        EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }));
        return status;
    };
    EXPECT_EQ(runUnderTheDialog(RunKind::CleanFreeSpace), L"The free space could not be cleaned everywhere.");
    EXPECT_NE(GetFileAttributesW((folder + L"\\kept").c_str()), INVALID_FILE_ATTRIBUTES);

    runUnderTheDialog(RunKind::Erase);
    EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "the erase job did not run";
    RemoveDirectoryW((folder + L"\\kept").c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST_F(ProgressDialogRun, PartialFailureStaysOpenUntilClose)
{
    scripted::Use(scripted::Fails);
    std::wstring status, detail, button;
    bool openAfterOutcome = false;
    std::thread driver([&] {
        HWND dialog = WaitForOwnDialog(IsProgressDialog);
        if (!dialog)
            return;
        WaitUntil([&] { return ControlText(dialog, IDCANCEL) == L"Close"; });
        Sleep(200);
        openAfterOutcome = IsWindow(dialog) != FALSE;
        status = ControlText(dialog, kStatusLineId);
        detail = ControlText(dialog, kDetailBoxId);
        button = ControlText(dialog, IDCANCEL);
        ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
    });
    RunProgressDialog(NULL, run);
    driver.join();
    EXPECT_TRUE(openAfterOutcome);
    EXPECT_EQ(status, L"Erasing completed.");
    EXPECT_EQ(detail, L"Some of selected objects couldn't be erased.");
    EXPECT_EQ(button, L"Close");
}

TEST_F(ProgressDialogRun, TwoQuickCancelsCloseAtOnceWhileTheWorkerGoesOn)
{
    scripted::Use(scripted::RunsUntilAborted);
    HWND dialog = NULL;
    std::thread driver([&] {
        dialog = WaitForOwnDialog(IsProgressDialog);
        if (!dialog)
            return;
        WaitForSingleObject(scripted::Current().busy, 10000);
        ClickUntil(dialog, IDCANCEL, Aborted);
        PressCancelUntil(dialog, Press::Escape, [&] { return !IsWindow(dialog); });
    });
    bool started = RunProgressDialog(NULL, run);
    driver.join();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(started);
    EXPECT_FALSE(IsWindow(dialog)) << "the dialog ended before the worker";
    EXPECT_EQ(scripted::Current().done, 0);
    EXPECT_EQ(g_jobRunning, 1);
    // The worker now writes its outcome to a window that is gone, and ends.
    SetEvent(scripted::Current().release);
    EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }));
    EXPECT_EQ(scripted::Current().pathsRead.size(), 2u);
    EXPECT_FALSE(run) << "the worker took the run";
    EXPECT_EQ(scripted::Current().errorAfterLateProgress, scripted::Record::kUntouched)
        << "the bar of a closed dialog was moved";
}

// The real job under the real dialog: a long file at three passes after one that cannot be
// erased, so that the dialog stays open on its outcome. A test thread reads the bar the
// whole time: it only rises, goes partway, and is full once the file is done.
TEST_F(ProgressDialogRun, BarRisesThroughALongEraseAndIsFullAtItsEnd)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring stem = std::wstring(temp) + L"nimbrel-bar-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring missing = stem + L"-missing.bin", path = stem + L".bin";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> block(1 << 20, 'b');
    for (int i = 0; i < 300; ++i) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, NULL));
    }
    CloseHandle(file);
    NewRun(RunKind::Erase, {missing.c_str(), path.c_str()});
    const int32_t savedSetting = PassCountSetting;
    PassCountSetting = 3;
    scripted::Use(nullptr);

    std::wstring barClass;
    LONG_PTR barStyle = 0;
    int rangeHigh = -1, finalPosition = -1;
    std::vector<int> positions;
    std::thread driver([&] {
        HWND dialog = WaitForOwnDialog(IsProgressDialog);
        if (!dialog)
            return;
        HWND bar = GetDlgItem(dialog, kProgressBarId);
        if (!bar)
            return;
        barClass = ClassOf(bar);
        barStyle = GetWindowLongPtrW(bar, GWL_STYLE);
        rangeHigh = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
        const DWORD start = GetTickCount();
        while (ControlText(dialog, IDCANCEL) != L"Close" && GetTickCount() - start < 120000) {
            positions.push_back(static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)));
            Sleep(10);
        }
        WaitUntil([&] { return SendMessageW(bar, PBM_GETPOS, 0, 0) == kProgressBarRange; }, 3000);
        finalPosition = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
        ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
    });
    RunProgressDialog(NULL, run);
    driver.join();
    PassCountSetting = savedSetting;
    EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }));
    const bool erased = GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    DeleteFileW(path.c_str());

    EXPECT_TRUE(erased);
    EXPECT_EQ(_wcsicmp(barClass.c_str(), PROGRESS_CLASSW), 0) << "the bar: " << std::string(barClass.begin(), barClass.end());
    EXPECT_TRUE(barStyle & PBS_SMOOTH);
    EXPECT_EQ(rangeHigh, kProgressBarRange);
    ASSERT_FALSE(positions.empty());
    bool partway = false;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (i > 0)
            EXPECT_GE(positions[i], positions[i - 1]) << "the bar fell back at sample " << i;
        partway = partway || (positions[i] > 0 && positions[i] < kProgressBarRange);
    }
    EXPECT_TRUE(partway) << "the bar never stood between empty and full; samples: " << positions.size();
    EXPECT_EQ(finalPosition, kProgressBarRange);
}

TEST_F(ProgressDialogRun, QuestionIsOwnedByTheHiddenDialog)
{
    scripted::Use(scripted::AsksAQuestion);
    HWND dialog = NULL, owner = NULL;
    std::wstring text, ownerTitle;
    HICON icon = NULL;
    std::vector<int> buttons;
    std::thread driver([&] {
        // The worker hides the dialog at once: the question is what the user sees.
        HWND box = WaitForOwnDialog([](HWND w) { return IsMessageBox(w); });
        if (!box)
            return;
        dialog = scripted::Current().dialog;
        owner = GetWindow(box, GW_OWNER);
        ownerTitle = WindowText(owner);
        text = MessageBoxText(box);
        icon = MessageBoxIcon(box);
        buttons = MessageBoxButtons(box);
        PostMessageW(box, WM_COMMAND, IDNO, 0);
        WaitUntil([&] { return ControlText(dialog, IDCANCEL) == L"Close"; });
        ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
    });
    RunProgressDialog(NULL, run);
    driver.join();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(owner, dialog);
    EXPECT_EQ(ownerTitle, L"Nimbrel Obliva");
    EXPECT_EQ(text, L"Erase the whole drive?");
    EXPECT_EQ(icon, LoadIconW(NULL, IDI_WARNING)) << "the warning icon";
    EXPECT_EQ(buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_FALSE(scripted::Current().visibleWhileAsking);
    EXPECT_TRUE(scripted::Current().visibleAfterAsking);
    EXPECT_EQ(scripted::Current().answer, IDNO);
}

// What one opening of the dialog reports belongs to that call alone: a dialog that fails to
// open on another thread meanwhile does not turn this run into one without a worker.
TEST_F(ProgressDialogRun, EachCallLearnsOnlyAboutItsOwnWorker)
{
    scripted::Use(scripted::Fails);
    bool otherStarted = true;
    std::thread other([&] {
        HWND dialog = WaitForOwnDialog(IsProgressDialog);
        if (!dialog)
            return;
        WaitUntil([&] { return ControlText(dialog, IDCANCEL) == L"Close"; });
        // An owner that is no window: this dialog cannot open.
        UniqueDialogRun otherRun(NewDialogRun(RunKind::Erase));
        otherStarted = RunProgressDialog(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFF1234)), otherRun);
        ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
    });
    const bool started = RunProgressDialog(NULL, run);
    other.join();
    EXPECT_FALSE(otherStarted);
    EXPECT_TRUE(started) << "this call's worker ran, whatever the other call found";
    EXPECT_EQ(scripted::Current().done, 1);
}

HANDLE WINAPI RefuseThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
}

TEST_F(ProgressDialogRun, WorkerThatCannotStartIsToldAndOneCancelCloses)
{
    scripted::Use(scripted::Succeeds);
    const ProgressDialogSystem previous = g_progressDialogSystem;
    g_progressDialogSystem.createThread = RefuseThread;
    std::wstring status, button;
    bool closedByOnePress = false;
    std::thread driver([&] {
        HWND dialog = WaitForOwnDialog(IsProgressDialog);
        if (!dialog)
            return;
        status = ControlText(dialog, kStatusLineId);
        button = ControlText(dialog, IDCANCEL);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        closedByOnePress = WaitUntil([&] { return !IsWindow(dialog); }, 5000);
        if (!closedByOnePress)
            ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
    });
    const bool started = RunProgressDialog(NULL, run);
    driver.join();
    g_progressDialogSystem = previous;
    EXPECT_FALSE(started);
    EXPECT_EQ(status, L"The erase could not be started.");
    EXPECT_EQ(button, L"Close");
    EXPECT_TRUE(closedByOnePress);
    EXPECT_EQ(scripted::Current().done, 0);
    EXPECT_EQ(HeldPaths(), 2) << "the caller still owns the run and its selection";
    g_jobRunning = 0;
}

TEST_F(ProgressDialogRun, NoDialogWithoutTheModuleAndNoWorker)
{
    scripted::Use(scripted::Succeeds);
    SetModuleInstance(nullptr);
    EXPECT_FALSE(RunProgressDialog(NULL, run));
    Sleep(100);
    EXPECT_EQ(scripted::Current().done, 0);
    EXPECT_EQ(HeldPaths(), 2) << "the caller still owns the run and its selection";
    g_jobRunning = 0;
}

}  // namespace
