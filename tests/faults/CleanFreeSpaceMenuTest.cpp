// "Clean &free space" on a drive, the way the user takes it: the handler gets the drive as a
// file-drop list, builds its menu, the item at offset 1 is invoked, a test thread reads the
// real question and answers it, and the real progress dialog runs the clean. The drive is
// the small tmpfs that tests/support/with-small-disk.sh mounts as S: for the run: never a drive on the
// machine's own disk, as the clean fills whatever drive it is given. Drives named beside it
// (Q:, R:) are mapped to nothing in the prefix, so that no answer could reach another disk.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CleanJob.h"
#include "EraseRun.h"
#include "FaultRun.h"
#include "FreeSpaceClean.h"
#include "ProgressView.h"
#include "RunEnd.h"
#include "TestEnvironment.h"

namespace faults {
namespace {

constexpr wchar_t kCleanCaption[] = L"Nimbrel Obliva - clean free space";
constexpr wchar_t kStillRunning[] = L"An erase or a free-space clean is still running. Wait until it has finished, then try again.";
constexpr wchar_t kCleaned[] = L"The free space has been cleaned.";
constexpr wchar_t kNotEverywhere[] = L"The free space could not be cleaned everywhere.";
constexpr wchar_t kCleanAborted[] = L"Cleaning the free space has been aborted.";
constexpr DWORD kGateTimeoutMs = 60000;

bool IsCleanQuestion(HWND window)
{
    return IsMessageBox(window) && WindowText(window) == kCleanCaption;
}

bool IsStillRunningBox(HWND window)
{
    return IsMessageBox(window) && WindowText(window) == L"Nimbrel Obliva" && MessageBoxText(window) == kStillRunning;
}

// What one clean showed, beside what RunRecord gathers of the dialog.
struct CleanRun {
    RunRecord record;
    bool asked = false;
    std::wstring question;
    std::vector<std::wstring> menuTexts;  // the handler's items, in menu order
    volatile LONG fillFilesMade = 0;
    volatile LONGLONG mostFilled = 0;
    // Set, the worker stops at the clean's first write until released (or the gate times out).
    HANDLE gate = NULL;
    HANDLE atGate = CreateEventW(NULL, TRUE, FALSE, NULL);

    ~CleanRun() { CloseHandle(atGate); }
};

CleanRun* g_run;

decltype(g_fillSystem.createInside) g_realCreateInside;

bool CountedCreateInside(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out)
{
    InterlockedIncrement(&g_run->fillFilesMade);
    return g_realCreateInside(folder, name, nameLength, out);
}

void OnFilled(void*, uint64_t filled)
{
    CleanRun& run = *g_run;
    if (static_cast<LONGLONG>(filled) > run.mostFilled)
        InterlockedExchange64(&run.mostFilled, static_cast<LONGLONG>(filled));
    if (run.gate) {
        SetEvent(run.atGate);
        WaitForSingleObject(run.gate, kGateTimeoutMs);
    }
}

// The menu of paths as the handler builds it, the item at offset 1 invoked, the question
// answered with answer. While the dialog is up, duringRun (if any) runs on the test thread;
// afterwards the thread presses Close when the dialog does not close by itself.
void CleanThroughTheMenu(const std::vector<std::wstring>& paths, int answer, CleanRun& run,
                         const std::function<void(HWND)>& duringRun = {})
{
    ASSERT_NE(EraseModule(), nullptr);
    SetModuleInstance(EraseModule());
    HWND owner = CreateWindowExW(0, L"Static", L"clean owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ASSERT_NE(owner, nullptr);
    InstallHooks(run.record);
    g_run = &run;
    g_engineTestHooks.freeSpaceFilled = OnFilled;
    g_realCreateInside = g_fillSystem.createInside;
    g_fillSystem.createInside = CountedCreateInside;
    HHOOK textHook = SetWindowsHookExW(WH_CALLWNDPROC, TextHook, NULL, GetCurrentThreadId());

    Handler handler;
    ASSERT_EQ(handler.Select(paths), S_OK);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"&Open");
    AppendMenuW(menu, MF_STRING, 2, L"&Delete");
    EXPECT_EQ(handler.menu->QueryContextMenu(menu, 0, 0x7000, 0x7FFF, CMF_NORMAL), 2);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        if (GetMenuItemID(menu, i) >= 0x7000)
            run.menuTexts.push_back(text);
    }
    DestroyMenu(menu);

    volatile LONG returned = 0;
    std::thread driver([&] {
        HWND question = WaitForOwnDialog(IsCleanQuestion);
        if (!question)
            return;
        run.asked = true;
        run.question = MessageBoxText(question);
        PostMessageW(question, WM_COMMAND, answer, 0);
        // After a No as well: a run that starts anyway is seen, and seen out.
        HWND dialog = NULL;
        WaitUntil([&] { return returned || (dialog = FindOwnDialog(IsProgress)) != NULL; }, 60000);
        if (!dialog)
            return;
        run.record.sawDialog = true;
        if (duringRun)
            duringRun(dialog);
        WaitUntil([&] { return returned || !IsWindow(dialog) || ControlText(dialog, IDCANCEL) == L"Close"; },
                  300000);
        if (WaitUntil([&] { return returned || !IsWindow(dialog); }, 1500))
            return;
        run.record.pressedClose = true;
        ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
    });
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = MAKEINTRESOURCEA(1);
    info.nShow = SW_SHOWNORMAL;
    EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
    InterlockedExchange(&returned, 1);
    if (run.gate)
        SetEvent(run.gate);
    driver.join();
    EXPECT_TRUE(WaitUntil([] { return g_jobRunning == 0; }, 300000)) << "the worker never ended";
    EXPECT_EQ(handler.Object().Selection().count, 0) << "the selection goes with the run or with the No";
    UnhookWindowsHookEx(textHook);
    g_fillSystem.createInside = g_realCreateInside;
    RemoveHooks();
    g_run = nullptr;
    DestroyWindow(owner);
}

// What a tree holds: every file's bytes and last write, every folder's last write, by path.
struct TreeItem {
    bool folder;
    std::vector<uint8_t> bytes;
    FILETIME written;
    bool operator==(const TreeItem& other) const
    {
        return folder == other.folder && bytes == other.bytes && CompareFileTime(&written, &other.written) == 0;
    }
};

void ReadTree(const std::wstring& folder, std::map<std::wstring, TreeItem>& out)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        TreeItem item{(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, {}, entry.ftLastWriteTime};
        if (!item.folder)
            item.bytes = ReadBytes(path);
        out[path] = item;
        if (item.folder)
            ReadTree(path, out);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

std::vector<std::wstring> Names(const std::map<std::wstring, TreeItem>& tree)
{
    std::vector<std::wstring> names;
    for (const auto& item : tree)
        names.push_back(item.first);
    return names;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The small disk with files that must outlive every clean: in its root, in a folder, deeper.
class CleanFreeSpaceMenu : public OnSmallDisk<FaultTest> {
protected:
    void SetUp() override
    {
        OnSmallDisk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        drive = disk + L"\\";
        ASSERT_TRUE(WriteBytes(drive + L"kept in the root.bin", Pattern(200000, 21)));
        ASSERT_TRUE(CreateDirectoryW((drive + L"docs").c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(drive + L"docs\\a.txt", Pattern(3000, 22)));
        ASSERT_TRUE(CreateDirectoryW((drive + L"docs\\deep").c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(drive + L"docs\\deep\\b.bin", Pattern(1048576, 23)));
        ASSERT_TRUE(WriteBytes(drive + L"docs\\deep\\empty.bin", {}));
        ReadTree(disk, before);
        ASSERT_EQ(before.size(), 6u);
        ULARGE_INTEGER available = {}, total = {}, free = {};
        ASSERT_TRUE(GetDiskFreeSpaceExW(drive.c_str(), &available, &total, &free));
        freeBefore = free.QuadPart;
    }
    void TearDown() override
    {
        if (disk.empty())
            return;
        RemoveTree(drive + L"docs");
        DeleteFileW((drive + L"kept in the root.bin").c_str());
        FaultTest::TearDown();
    }

    // Every file byte-identical, no file or folder written, nothing the clean made left.
    void ExpectTreeAsBefore()
    {
        std::map<std::wstring, TreeItem> after;
        ReadTree(disk, after);
        EXPECT_EQ(Names(after), Names(before)) << "files came or went";
        for (const auto& item : before) {
            auto found = after.find(item.first);
            if (found != after.end())
                EXPECT_TRUE(found->second == item.second) << Narrow(item.first) << " was changed";
        }
    }

    std::wstring drive;  // "S:\"
    std::map<std::wstring, TreeItem> before;
    uint64_t freeBefore = 0;
};

TEST_F(CleanFreeSpaceMenu, NoWritesNothing)
{
    CleanRun run;
    CleanThroughTheMenu({drive}, IDNO, run);
    EXPECT_EQ(run.menuTexts, (std::vector<std::wstring>{L"&Erase", L"Clean &free space"}));
    EXPECT_TRUE(run.asked);
    EXPECT_EQ(run.question,
              L"Are you certain that you want to clean the free space of " + drive +
                  L"?\r\nThe files and folders on the drive stay as they are. The whole free space of the drive "
                  L"is written over, which may take a long time.");
    EXPECT_FALSE(run.record.sawDialog);
    EXPECT_EQ(run.fillFilesMade, 0);
    ExpectTreeAsBefore();
}

// Several drives are named in the question; nothing is answered Yes beside the small disk.
TEST_F(CleanFreeSpaceMenu, QuestionNamesEveryDrive)
{
    CleanRun run;
    CleanThroughTheMenu({drive, L"Q:\\", L"R:\\"}, IDNO, run);
    EXPECT_EQ(run.question,
              L"Are you certain that you want to clean the free space of " + drive +
                  L", Q:\\ and R:\\?\r\nThe files and folders on the drives stay as they are. The whole free "
                  L"space of each drive is written over, which may take a long time.");
    EXPECT_FALSE(run.record.sawDialog);
    EXPECT_EQ(run.fillFilesMade, 0);
    ExpectTreeAsBefore();
}

TEST_F(CleanFreeSpaceMenu, YesFillsTheFreeSpaceAndLeavesEveryFile)
{
    CleanRun run;
    CleanThroughTheMenu({drive}, IDYES, run);
    EXPECT_TRUE(run.record.sawDialog);
    EXPECT_GE(run.fillFilesMade, 1);
    // The fill reaches (next to) all of the space that was free: tmpfs counts in pages.
    EXPECT_GE(static_cast<uint64_t>(run.mostFilled), freeBefore - freeBefore / 20)
        << "free before: " << freeBefore;
    ExpectTreeAsBefore();
    ULARGE_INTEGER available = {}, total = {}, free = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(drive.c_str(), &available, &total, &free));
    EXPECT_EQ(free.QuadPart, freeBefore) << "the fill files gave all of their space back";
    EXPECT_EQ(run.record.status, kCleaned);
    EXPECT_EQ(run.record.detail, L"The free space of " + drive + L" has been cleaned.");
    EXPECT_EQ(run.record.button, L"Close");
    EXPECT_FALSE(run.record.pressedClose) << "a full success closes the dialog by itself";
    EXPECT_TRUE(run.record.sounds.empty());
    EXPECT_TRUE(run.record.files.empty()) << "no file was handed to the erase";
    EXPECT_TRUE(run.record.notified.empty());
}

// A drive that cannot be opened is said so, and the next one is cleaned all the same.
TEST_F(CleanFreeSpaceMenu, DriveThatCannotBeOpenedIsReportedAndTheRestCleaned)
{
    CleanRun run;
    CleanThroughTheMenu({L"Q:\\", drive}, IDYES, run);
    EXPECT_GE(static_cast<uint64_t>(run.mostFilled), freeBefore - freeBefore / 20);
    ExpectTreeAsBefore();
    EXPECT_EQ(run.record.status, kNotEverywhere);
    EXPECT_EQ(run.record.detail,
              L"The free space of Q:\\ cannot be cleaned: the drive cannot be opened.\r\nThe free space of " + drive + L" has been cleaned.");
    EXPECT_EQ(run.record.button, L"Close");
    EXPECT_TRUE(run.record.pressedClose) << "a failure leaves the dialog open";
    EXPECT_EQ(run.record.sounds, std::vector<std::wstring>{L"SystemExclamation"});
}

// Cancel during the fill: the clean stops between blocks, its files go, the drive after it is
// not begun and is named as aborted.
TEST_F(CleanFreeSpaceMenu, CancelStopsTheCleanAndLeavesNothingOfIt)
{
    CleanRun run;
    HANDLE gate = CreateEventW(NULL, TRUE, FALSE, NULL);
    run.gate = gate;
    CleanThroughTheMenu({drive, L"Q:\\"}, IDYES, run, [&](HWND dialog) {
        ASSERT_EQ(WaitForSingleObject(run.atGate, kGateTimeoutMs), WAIT_OBJECT_0) << "the fill never wrote";
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        WaitUntil([&] { return run.record.aborted != 0; });
        SetEvent(gate);
    });
    CloseHandle(gate);
    ExpectTreeAsBefore();
    EXPECT_EQ(run.record.status, kCleanAborted);
    EXPECT_EQ(run.record.detail, L"The cleaning of the free space of " + drive +
                                     L" has been aborted.\r\nThe cleaning of the free space of Q:\\ has been aborted.");
    EXPECT_TRUE(run.record.pressedClose);
    EXPECT_TRUE(run.record.sounds.empty()) << "an abort is no failure";
}

// While a clean runs, neither item starts another run: each says an erase is still running,
// and neither touches its selection.
TEST_F(CleanFreeSpaceMenu, SecondCommandWhileACleanRunsIsTurnedAway)
{
    MakeFile(L"stays.txt", 3000);
    CleanRun run;
    HANDLE gate = CreateEventW(NULL, TRUE, FALSE, NULL);
    run.gate = gate;
    std::vector<std::wstring> refusals;
    CleanThroughTheMenu({drive}, IDYES, run, [&](HWND) {
        ASSERT_EQ(WaitForSingleObject(run.atGate, kGateTimeoutMs), WAIT_OBJECT_0) << "the fill never wrote";
        const struct {
            WORD offset;
            std::wstring path;
        } seconds[] = {{0, Path(L"stays.txt")}, {1, drive}};
        for (const auto& second : seconds) {
            std::thread other([&] {
                Handler handler;
                ASSERT_EQ(handler.Select({second.path}), S_OK);
                CMINVOKECOMMANDINFO info = {};
                info.cbSize = sizeof info;
                info.lpVerb = MAKEINTRESOURCEA(second.offset);
                info.nShow = SW_SHOWNORMAL;
                handler.menu->InvokeCommand(&info);
                EXPECT_EQ(handler.Object().Selection().count, 1) << "a turned-away command keeps its selection";
            });
            // Whatever box the second command shows is read and answered No (or OK), so that a
            // command that wrongly asks its question neither starts nor hangs the test.
            HWND box = WaitForOwnDialog([](HWND w) { return IsMessageBox(w) && !IsProgress(w); });
            if (box) {
                refusals.push_back(IsStillRunningBox(box) ? kStillRunning : L"another box: " + MessageBoxText(box));
                PostMessageW(box, WM_COMMAND, GetDlgItem(box, IDNO) ? IDNO : IDOK, 0);
            }
            other.join();
        }
        SetEvent(gate);
    });
    CloseHandle(gate);
    EXPECT_EQ(refusals, (std::vector<std::wstring>{kStillRunning, kStillRunning}));
    EXPECT_TRUE(Untouched(L"stays.txt"));
    ExpectTreeAsBefore();
    EXPECT_EQ(run.record.status, kCleaned);
}

// The job itself, handed what no menu offers it: folders on the drive, one of them named
// through "..". It cleans from neither (its fill files would go into the
// folder and fill the drive from there), says so, and counts it as a failure.
TEST_F(CleanFreeSpaceMenu, JobNeverCleansFromAFolder)
{
    struct LastWords : SilentProgressView {
        std::wstring status, detail;
        void SetStatusText(const wchar_t* text) override { status = text; }
        void SetDetailText(const wchar_t* text) override { detail = text; }
    } view;
    CleanRun run;
    RunRecord& record = run.record;
    InstallHooks(record);
    g_run = &run;
    g_realCreateInside = g_fillSystem.createInside;
    g_fillSystem.createInside = CountedCreateInside;
    EraseRun job(RunKind::CleanFreeSpace, view);
    ASSERT_TRUE(Append(job.selection, (drive + L"docs").c_str()));
    ASSERT_TRUE(Append(job.selection, (drive + L"docs\\deep\\..").c_str()));
    ShowRunEnd(view, RunCleanJob(job));
    g_fillSystem.createInside = g_realCreateInside;
    RemoveHooks();
    g_run = nullptr;
    EXPECT_EQ(run.fillFilesMade, 0);
    ExpectTreeAsBefore();
    EXPECT_EQ(view.status, kNotEverywhere);
    EXPECT_EQ(view.detail, L"The free space of " + drive + L"docs could not be cleaned.\r\nThe free space of " + drive +
                               L"docs\\deep\\.. could not be cleaned.");
    EXPECT_EQ(job.selection.count, 0) << "the selection is cleared";
}

}  // namespace
}  // namespace faults
