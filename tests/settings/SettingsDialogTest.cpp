// The settings dialog on a real window system (Wine under Xvfb). The dialog runs modally on
// the test's main thread, exactly as the export runs it; a driver thread finds it, reads its
// controls, clicks, types and presses its buttons. The settings file is read back after each
// run. The same dialog is also driven through Wine's rundll32 and through a small host that
// calls the DLL's own export.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DialogTemplate.h"
#include "Exports.h"
#include "Settings.h"
#include "SettingsDialog.h"
#include "TestPaths.h"

namespace {

// FindWindowW matches this caption exactly, and the template test expects the same caption. A
// change to the title therefore fails both tests.
const wchar_t kTitle[] = L"Nimbrel Obliva config";

// ---- the settings file --------------------------------------------------------------------

std::wstring SettingsFilePath()
{
    wchar_t folder[MAX_PATH] = L"";
    // Create is FALSE, so the lookup never makes the folder. The result is the same common
    // application-data path the settings code reads and writes.
    SHGetSpecialFolderPathW(NULL, folder, CSIDL_COMMON_APPDATA, FALSE);
    return std::wstring(folder) + L"\\Nimbrel\\Obliva\\config.cfg";
}

// Prepares the settings file with exactly one byte. CREATE_ALWAYS truncates any longer content
// left by an earlier case. The ASSERT ends only this helper, and the calling test goes on with the
// failure recorded.
void WriteSettingsByte(unsigned char byte)
{
    std::wstring file = SettingsFilePath();
    // The product folder is the file path up to its last backslash, and the company folder is that
    // folder's parent. CreateDirectoryW makes one level per call, so the parent comes first. On a
    // folder that already exists, the call just fails, which lets reruns proceed.
    std::wstring product = file.substr(0, file.find_last_of(L'\\'));
    CreateDirectoryW(product.substr(0, product.find_last_of(L'\\')).c_str(), NULL);
    CreateDirectoryW(product.c_str(), NULL);
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, &byte, 1, &written, NULL);
    CloseHandle(h);
}

// The file's bytes; a missing file reads as no bytes.
std::vector<unsigned char> ReadSettingsFile()
{
    std::vector<unsigned char> content;
    // Both read and write sharing are granted, so the file can be read back even while another
    // handle still has it open for writing.
    HANDLE h = CreateFileW(SettingsFilePath().c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return content;
    unsigned char buffer[16];
    DWORD got = 0;
    // The file is read in 16-byte chunks until ReadFile fails or reports zero bytes, which marks
    // the end of the file.
    while (ReadFile(h, buffer, sizeof buffer, &got, NULL) && got)
        content.insert(content.end(), buffer, buffer + got);
    CloseHandle(h);
    return content;
}

// ---- reading and working the dialog from another thread or process ------------------------

HWND Control(HWND dialog, int id)
{
    return GetDlgItem(dialog, id);
}

// The dialog runs on another thread, so SendMessageW blocks until that thread's modal loop handles
// the message. Every helper here therefore returns only after the dialog has acted, and the next
// check sees the effect. Text longer than 127 characters would be cut off.
std::wstring Text(HWND dialog, int id)
{
    wchar_t text[128] = L"";
    SendMessageW(Control(dialog, id), WM_GETTEXT, ARRAYSIZE(text), reinterpret_cast<LPARAM>(text));
    return text;
}

bool IsChecked(HWND dialog)
{
    // Only BST_CHECKED counts as checked. An indeterminate state reads as unchecked.
    return SendMessageW(Control(dialog, kAutomaticCheckBoxId), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool IsEditEnabled(HWND dialog)
{
    return IsWindowEnabled(Control(dialog, kPassCountEditId)) != FALSE;
}

HWND Focus(HWND dialog)
{
    // Focus is kept per thread, so GetFocus on the driver thread would not see the dialog's focus.
    // Reading the GUI thread info of the dialog's own thread gives its focused window.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, NULL), &info);
    return info.hwndFocus;
}

// The edit's selection as (start, end).
std::pair<int, int> Selection(HWND dialog)
{
    // EM_GETSEL packs the start in the low word and the end in the high word. With the first
    // character selected it returns 0x00010000, which becomes (0, 1).
    LRESULT both = SendMessageW(Control(dialog, kPassCountEditId), EM_GETSEL, 0, 0);
    return {LOWORD(both), HIWORD(both)};
}

void Click(HWND dialog, int id)
{
    // BM_CLICK makes the button send its click notification to the dialog as a user's click would,
    // so the dialog procedure's own handling runs.
    SendMessageW(Control(dialog, id), BM_CLICK, 0, 0);
}

void Select(HWND dialog, int start, int end)
{
    SendMessageW(Control(dialog, kPassCountEditId), EM_SETSEL, start, end);
}

// Typing reaches only an enabled edit, as for a user at the keyboard.
void Type(HWND dialog, wchar_t character)
{
    // A message sent straight to a window is processed even when the window is disabled. Without
    // this check, a case could type into an edit that a user could not reach.
    if (!IsWindowEnabled(Control(dialog, kPassCountEditId))) {
        ADD_FAILURE() << "typing into the disabled edit";
        return;
    }
    // WM_CHAR with a repeat count of 1 goes through the edit's own handling, so ES_NUMBER
    // filtering and any processing of the character apply.
    SendMessageW(Control(dialog, kPassCountEditId), WM_CHAR, character, 1);
}

void PressCloseBox(HWND dialog)
{
    // The close command is posted, so the driver does not block on it. The dialog ends on its own
    // thread, and MakeSureItCloses then waits for that.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Waits for a visible settings dialog (it is shown only after its initialisation) while
// `running` holds; null when none came.
HWND WaitForDialog(const std::function<bool()>& running, DWORD timeoutMs = 15000)
{
    // Polls every 10 ms for up to 15 s. It stops early once `running` reports that the export or
    // the process has ended, so a run that never shows a dialog does not cost the full timeout.
    for (DWORD waited = 0; waited < timeoutMs && running(); waited += 10) {
        // "#32770" is the standard dialog window class. A found window is taken only once visible,
        // so controls are never read during initialisation.
        HWND dialog = FindWindowW(L"#32770", kTitle);
        if (dialog && IsWindowVisible(dialog))
            return dialog;
        Sleep(10);
    }
    return NULL;
}

// Closes a dialog that a failed check left open, so that the modal loop ends.
void MakeSureItCloses(HWND dialog)
{
    // Waits up to 300 × 10 ms = 3 s for the script's ending to close the dialog, then posts
    // Cancel. Otherwise a script that stopped on a failed check would leave the modal loop
    // running, and the join in RunDialog would never return.
    for (int i = 0; i < 300 && IsWindow(dialog); ++i)
        Sleep(10);
    if (IsWindow(dialog))
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

// Runs the export on this thread and `script` on a driver thread once the dialog is up.
int RunDialog(const std::function<void(HWND)>& script, bool* shown)
{
    std::atomic<bool> returned{false};
    std::atomic<bool> found{false};
    std::thread driver([&] {
        // The wait also ends as soon as the export returns. When the export shows no dialog, the
        // driver exits and the join cannot hang.
        HWND dialog = WaitForDialog([&] { return !returned.load(); });
        if (!dialog)
            return;
        found = true;
        script(dialog);
        MakeSureItCloses(dialog);
    });
    char commandLine[] = "";
    // Runs modally on this thread with a writable empty command line, and blocks until the dialog
    // ends. Its return value is the export's result.
    int result = DllConfigureNimObliva(NULL, NULL, commandLine, SW_SHOWNORMAL);
    // Set before the join so that a driver still polling for the dialog sees it and stops.
    returned = true;
    driver.join();
    *shown = found;
    return result;
}

// Erase.dll stays loaded for the whole program: the dialog template and the activation
// context come from it, while the dialog procedure and PassCountSetting are this program's
// own copies (linked from the same libraries), so that each case can set the starting value.
class SettingsDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loaded once for the whole suite and never freed. If loading fails, `s_module` stays null
        // and every test fails in SetUp.
        s_module = LoadLibraryW(BinaryPath(L"Erase.dll").c_str());
    }

    void SetUp() override { ASSERT_NE(s_module, nullptr); }

    static HMODULE s_module;
};
HMODULE SettingsDialog::s_module;

// ---- template 212 as built ----------------------------------------------------------------

TEST_F(SettingsDialog, TemplateHasItsWindowAndSixControlsInTabOrder)
{
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // The expected controls are listed in template order, which is also their tab order. The check
    // therefore fails on a reordering even if every control is otherwise unchanged.
    ExpectDialogTemplate(s_module, kSettingsDialogId,
                         {0x80C800C0u, 186, 94, kTitle,
                          {
                              {IDOK, L"button", child | WS_TABSTOP | BS_DEFPUSHBUTTON, 69, 73, 50, 14, L"OK"},
                              {IDCANCEL, L"button", child | WS_TABSTOP | BS_PUSHBUTTON, 129, 73, 50, 14, L"Cancel"},
                              {206, L"edit", child | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_LEFT, 153, 47, 26, 14, L""},
                              {0xFFFF, L"static", child | WS_GROUP | SS_LEFT, 7, 49, 142, 8,
                               L"Manual (choose a number between 1 and 5):"},
                              {212, L"button", child | WS_TABSTOP | BS_CHECKBOX, 7, 30, 155, 10,
                               L"Auto (exact number depends on the file size)"},
                              {0xFFFF, L"static", child | WS_GROUP | SS_LEFT, 7, 7, 131, 19,
                               L"Define how many times each erased file\nshould be overwritten with chaotic data:"},
                          }});
}

// ---- the dialog's behaviour ---------------------------------------------------------------

TEST_F(SettingsDialog, OpensCentredAndShowsTheSettingThenCancelChangesNothing)
{
    // Setting 0 opens with the box checked, the edit disabled and "1-5" shown. Settings 1 to 5
    // open unchecked, with the edit enabled and showing the digit.
    const struct {
        int32_t setting;
        bool automatic;
        const wchar_t* text;
    } cases[] = {
        {0, true, L"1-5"},
        {1, false, L"1"},
        {4, false, L"4"},
        {5, false, L"5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        WriteSettingsByte(static_cast<unsigned char>(c.setting));
        // The dialog takes its starting state from the variable. The file byte is written as well,
        // so the final read proves that Cancel left the file untouched.
        PassCountSetting = c.setting;
        bool shown = false;
        int result = RunDialog(
            [&](HWND dialog) {
                EXPECT_EQ(IsChecked(dialog), c.automatic);
                EXPECT_EQ(IsEditEnabled(dialog), !c.automatic);
                EXPECT_EQ(Text(dialog, kPassCountEditId), c.text);
                RECT rect;
                GetWindowRect(dialog, &rect);
                // Integer halving of odd widths can be off by one, hence the tolerance of 1 pixel.
                // The centre is compared with half of the full-screen client area.
                EXPECT_NEAR((rect.left + rect.right) / 2, GetSystemMetrics(SM_CXFULLSCREEN) / 2, 1);
                EXPECT_NEAR((rect.top + rect.bottom) / 2, GetSystemMetrics(SM_CYFULLSCREEN) / 2, 1);
                Click(dialog, IDCANCEL);
            },
            &shown);
        EXPECT_TRUE(shown);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(PassCountSetting, c.setting);
        EXPECT_EQ(ReadSettingsFile(), std::vector<unsigned char>{static_cast<unsigned char>(c.setting)});
    }
}

// One user action per step. A typed character travels in the Action's `character` field, and the
// other steps carry 0.
enum class Step { ClickBox, SelectAll, CaretAtEnd, Type, Backspace };
struct Action {
    Step step;
    wchar_t character;
};
constexpr Action ClickBox{Step::ClickBox, 0};
constexpr Action SelectAll{Step::SelectAll, 0};
constexpr Action CaretAtEnd{Step::CaretAtEnd, 0};
constexpr Action Backspace{Step::Backspace, 0};
// This one-argument Type builds an Action. The two-argument Type above actually sends the
// character, and Perform calls that one.
constexpr Action Type(wchar_t c)
{
    return {Step::Type, c};
}

enum class Ending { Ok, Cancel, CloseBox };

// One row of the behaviour table. It holds the starting setting, the actions performed, the state
// expected before the ending, how the dialog ends, and the expected result and saved setting.
struct DialogCase {
    const char* what;
    int32_t setting;  // at opening, and the file's byte before the run
    std::vector<Action> actions;
    // The state after the actions.
    bool automatic;
    bool enabled;
    const wchar_t* text;
    // Checked only when true, as selection (0, 1). False rows do not constrain the selection, and
    // the same holds for `editHasFocus`.
    bool firstCharacterSelected;
    bool editHasFocus;
    Ending ending;
    int result;
    int32_t settingAfter;  // and the file's byte after the run
};

void Perform(HWND dialog, const Action& action)
{
    switch (action.step) {
    case Step::ClickBox:
        Click(dialog, kAutomaticCheckBoxId);
        break;
    case Step::SelectAll:
        Select(dialog, 0, -1);
        break;
    case Step::CaretAtEnd:
        // Both ends at 0x7FFF lie beyond any text used here. The edit clamps them to the end,
        // which leaves a caret after the last character with nothing selected.
        Select(dialog, 0x7FFF, 0x7FFF);
        break;
    case Step::Type:
        Type(dialog, action.character);
        break;
    case Step::Backspace:
        // The backspace is sent as the character '\b', which the edit treats as deleting the
        // character before the caret.
        Type(dialog, L'\b');
        break;
    }
}

void End(HWND dialog, Ending ending)
{
    switch (ending) {
    case Ending::Ok:
        Click(dialog, IDOK);
        break;
    case Ending::Cancel:
        Click(dialog, IDCANCEL);
        break;
    case Ending::CloseBox:
        PressCloseBox(dialog);
        break;
    }
}

TEST_F(SettingsDialog, ControlsFollowTheUserAndOnlyOkSaves)
{
    // Trace of the fifth row: setting 2 opens unchecked showing "2". The caret goes to the end and
    // typing 2 makes "22", which the dialog shows as "5" with its first character selected. OK
    // then returns 1 and saves 5. Rows ending with Cancel or the close box return 0 and keep the
    // starting setting, whatever was changed.
    const DialogCase cases[] = {
        {"clicking the checked box leaves automatic", 0, {ClickBox},
         false, true, L"3", false, true, Ending::Cancel, 0, 0},
        {"clicking the unchecked box chooses automatic", 4, {ClickBox},
         true, false, L"1-5", false, false, Ending::Cancel, 0, 4},
        {"clicking twice comes back to automatic", 0, {ClickBox, ClickBox},
         true, false, L"1-5", false, false, Ending::Ok, 1, 0},
        {"9 typed over a selected 3 becomes 5", 0, {ClickBox, SelectAll, Type(L'9')},
         false, true, L"5", true, true, Ending::Ok, 1, 5},
        {"a second digit behind 2 gives 22, which becomes 5", 2, {CaretAtEnd, Type(L'2')},
         false, true, L"5", true, false, Ending::Ok, 1, 5},
        {"deleting the only digit gives 1", 4, {CaretAtEnd, Backspace},
         false, true, L"1", true, false, Ending::Ok, 1, 1},
        {"0 typed over the selected digit gives 1", 4, {SelectAll, Type(L'0')},
         false, true, L"1", true, false, Ending::Ok, 1, 1},
        {"a digit in range is kept as typed", 4, {SelectAll, Type(L'2')},
         false, true, L"2", false, false, Ending::Ok, 1, 2},
        {"a letter is not taken by the edit", 3, {CaretAtEnd, Type(L'x')},
         false, true, L"3", false, false, Ending::Ok, 1, 3},
        {"OK with the box checked saves 0", 3, {ClickBox},
         true, false, L"1-5", false, false, Ending::Ok, 1, 0},
        {"OK with 5 and the box unchecked saves 5", 0, {ClickBox, SelectAll, Type(L'5')},
         false, true, L"5", false, true, Ending::Ok, 1, 5},
        {"Cancel after changing both controls", 2, {ClickBox, ClickBox, SelectAll, Type(L'4')},
         false, true, L"4", false, true, Ending::Cancel, 0, 2},
        {"the close box after changing both controls", 0, {ClickBox, SelectAll, Type(L'5')},
         false, true, L"5", false, true, Ending::CloseBox, 0, 0},
        {"the close box after choosing automatic", 5, {ClickBox},
         true, false, L"1-5", false, false, Ending::CloseBox, 0, 5},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettingsByte(static_cast<unsigned char>(c.setting));
        PassCountSetting = c.setting;
        bool shown = false;
        int result = RunDialog(
            [&](HWND dialog) {
                // All actions, checks and the ending run on the driver thread against the live
                // dialog. The expected state is what remains after the last action.
                for (const Action& action : c.actions)
                    Perform(dialog, action);
                EXPECT_EQ(IsChecked(dialog), c.automatic);
                EXPECT_EQ(IsEditEnabled(dialog), c.enabled);
                EXPECT_EQ(Text(dialog, kPassCountEditId), c.text);
                if (c.firstCharacterSelected)
                    EXPECT_EQ(Selection(dialog), std::make_pair(0, 1));
                if (c.editHasFocus)
                    EXPECT_EQ(Focus(dialog), Control(dialog, kPassCountEditId));
                End(dialog, c.ending);
            },
            &shown);
        EXPECT_TRUE(shown);
        EXPECT_EQ(result, c.result);
        // `settingAfter` is checked against both the variable and the file. It equals the starting
        // value whenever the dialog did not end with OK.
        EXPECT_EQ(PassCountSetting, c.settingAfter);
        EXPECT_EQ(ReadSettingsFile(),
                  std::vector<unsigned char>{static_cast<unsigned char>(c.settingAfter)});
    }
}

TEST_F(SettingsDialog, OkClosesWithOneEvenWhenTheFileCannotBeWritten)
{
    WriteSettingsByte(2);
    PassCountSetting = 2;
    // Share mode 0 makes every other open of the file fail while this handle is held, including
    // the dialog's save. Clicking the unchecked box chooses automatic, so OK sets the variable to
    // 0 while the file keeps 2.
    HANDLE holder = CreateFileW(SettingsFilePath().c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                0, NULL);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    bool shown = false;
    int result = RunDialog(
        [](HWND dialog) {
            Click(dialog, kAutomaticCheckBoxId);
            Click(dialog, IDOK);
        },
        &shown);
    // The holder is closed before the read-back, which could not open the file otherwise.
    CloseHandle(holder);
    EXPECT_TRUE(shown);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(PassCountSetting, 0);
    EXPECT_EQ(ReadSettingsFile(), std::vector<unsigned char>{2});
}

// ---- through other processes: Wine's rundll32 and the DLL's own export --------------------

struct Child {
    bool started = false;
    bool dialogSeen = false;
    // The child's exit code. It is 0x7E when the process had to be terminated after the wait, and
    // it stays 0 when the process never started.
    DWORD exitCode = 0;
};

// Starts the command in `folder`, runs `script` on its dialog if one comes, and waits for the
// process to end.
Child RunProcess(std::wstring commandLine, const std::wstring& folder,
                 const std::function<void(HWND)>& script)
{
    Child child;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command-line buffer, so it gets this by-value copy. The
    // working folder lets the command name the DLL by a bare file name.
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, folder.c_str(),
                        &startup, &process))
        return child;
    child.started = true;
    // Polls only while the process is still running. A process that exits without a dialog ends
    // the wait at once.
    HWND dialog = WaitForDialog(
        [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; });
    if (dialog) {
        child.dialogSeen = true;
        script(dialog);
        MakeSureItCloses(dialog);
    }
    // After 30 s the process is killed with exit code 0x7E, so a hung child cannot block the
    // suite.
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 0x7E);
    GetExitCodeProcess(process.hProcess, &child.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return child;
}

std::wstring Rundll32()
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\rundll32.exe";
}

TEST(SettingsThroughRundll32, OkSavesTheChoiceAndTheCloseBoxKeepsIt)
{
    WriteSettingsByte(0);
    // The first run starts from byte 0, so the dialog opens checked. Unchecking shows "3" and
    // moves focus to the edit, and typing 4 over the selection followed by OK must save 4.
    Child first = RunProcess(L"\"" + Rundll32() + L"\" Erase.dll,DllConfigureNimObliva",
                             BinaryDirectory(), [](HWND dialog) {
                                 EXPECT_TRUE(IsChecked(dialog));
                                 EXPECT_EQ(Text(dialog, kPassCountEditId), L"1-5");
                                 Click(dialog, kAutomaticCheckBoxId);
                                 EXPECT_FALSE(IsChecked(dialog));
                                 EXPECT_EQ(Text(dialog, kPassCountEditId), L"3");
                                 EXPECT_EQ(Focus(dialog), Control(dialog, kPassCountEditId));
                                 Select(dialog, 0, -1);
                                 Type(dialog, L'4');
                                 Click(dialog, IDOK);
                             });
    ASSERT_TRUE(first.started);
    EXPECT_TRUE(first.dialogSeen);
    EXPECT_EQ(ReadSettingsFile(), std::vector<unsigned char>{4});

    Child second = RunProcess(L"\"" + Rundll32() + L"\" Erase.dll,DllConfigureNimObliva",
                              BinaryDirectory(), [](HWND dialog) {
                                  // The script works from either starting state and ends with the
                                  // edit enabled. The typed 9 shows as "5", and the close box must
                                  // leave the saved 4 in place.
                                  if (IsChecked(dialog))
                                      Click(dialog, kAutomaticCheckBoxId);
                                  Select(dialog, 0, -1);
                                  Type(dialog, L'9');
                                  EXPECT_EQ(Text(dialog, kPassCountEditId), L"5");
                                  PressCloseBox(dialog);
                              });
    EXPECT_TRUE(second.dialogSeen);
    EXPECT_EQ(ReadSettingsFile(), std::vector<unsigned char>{4});
}

TEST(SettingsThroughTheExport, ResultIsOneAfterOkAndZeroAfterCancel)
{
    // The host's argv[1] is the quoted full path of the DLL, so the host loads this exact file and
    // not one found by search.
    const std::wstring host = L"\"" + BinaryPath(L"settings_configure_host.exe") + L"\" \"" +
                              BinaryPath(L"Erase.dll") + L"\"";
    WriteSettingsByte(3);
    Child ok = RunProcess(host, BinaryDirectory(), [](HWND dialog) {
        // The module's setting at opening is whatever its attach gave; either way the box
        // ends unchecked.
        if (IsChecked(dialog))
            Click(dialog, kAutomaticCheckBoxId);
        Select(dialog, 0, -1);
        Type(dialog, L'2');
        Click(dialog, IDOK);
    });
    EXPECT_TRUE(ok.dialogSeen);
    // The host exits with the export's return value, so 1 here is OK's result.
    EXPECT_EQ(ok.exitCode, 1u);
    EXPECT_EQ(ReadSettingsFile(), std::vector<unsigned char>{2});

    Child cancel = RunProcess(host, BinaryDirectory(), [](HWND dialog) {
        Click(dialog, kAutomaticCheckBoxId);
        Click(dialog, IDCANCEL);
    });
    EXPECT_TRUE(cancel.dialogSeen);
    // Cancel returns 0, and the file keeps the 2 saved by the first run even though the box was
    // clicked.
    EXPECT_EQ(cancel.exitCode, 0u);
    EXPECT_EQ(ReadSettingsFile(), std::vector<unsigned char>{2});
}

// Fixture that gives each test a copy of the DLL under another file name, in a temporary folder
// named with the process id so that concurrent runs do not collide. The settings byte is 3 before
// each test.
class SettingsUnderAnotherName : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"nimbrel-renamed-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), NULL);
        renamed = folder + L"\\Obliva.dll";
        // FALSE lets a copy left over from an earlier run be overwritten.
        ASSERT_TRUE(CopyFileW(BinaryPath(L"Erase.dll").c_str(), renamed.c_str(), FALSE));
        WriteSettingsByte(3);
    }
    void TearDown() override
    {
        DeleteFileW(renamed.c_str());
        // RemoveDirectoryW removes only an empty folder, so the copy is deleted first.
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring folder, renamed;
};

TEST_F(SettingsUnderAnotherName, TheExportShowsNoDialogAndReturnsMinusOne)
{
    const std::wstring host = L"\"" + BinaryPath(L"settings_configure_host.exe") + L"\" \"" +
                              renamed + L"\"";
    // The script cancels a dialog if one should appear, so that the process can still end. The
    // test expects none. The expected exit code -1 is compared as the DWORD 0xFFFFFFFF.
    Child child = RunProcess(host, folder, [](HWND dialog) { Click(dialog, IDCANCEL); });
    ASSERT_TRUE(child.started);
    EXPECT_FALSE(child.dialogSeen);
    EXPECT_EQ(child.exitCode, static_cast<DWORD>(-1));
    EXPECT_EQ(ReadSettingsFile(), std::vector<unsigned char>{3});
}

TEST_F(SettingsUnderAnotherName, Rundll32ShowsNoDialog)
{
    // Run with the copy's folder as the working folder, so rundll32 resolves the bare name to the
    // renamed copy.
    Child child = RunProcess(L"\"" + Rundll32() + L"\" Obliva.dll,DllConfigureNimObliva", folder,
                             [](HWND dialog) { Click(dialog, IDCANCEL); });
    ASSERT_TRUE(child.started);
    EXPECT_FALSE(child.dialogSeen);
    EXPECT_EQ(ReadSettingsFile(), std::vector<unsigned char>{3});
}

}  // namespace
