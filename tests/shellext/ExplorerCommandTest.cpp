// The first context menu's command as Windows 11 meets it: Erase.dll registered with the
// system's regsvr32, the class created through COM, and driven with the shell's own item
// arrays; Invoke erases through the module's real engine and progress dialog under Xvfb.
// (Wine's own menus never host these commands, so the test calls the class directly.)
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FakeDataObject.h"
#include "Owners.h"
#include "ProductGuids.h"
#include "ScratchFolder.h"
#include "ShellItems.h"
#include "TestPaths.h"
#include "WindowDriver.h"
#include "resource.h"

namespace {

// Literal, so that a wrong id in the header is caught.
constexpr CLSID kCommandClassId = {
    0x2EB439A5, 0x4E77, 0x410A, {0xA3, 0x0A, 0xAE, 0xE2, 0xE6, 0xE0, 0xA0, 0xFC}};
// The GUID that GetCanonicalName must hand back; the looks test compares it with IsEqualGUID, so
// it is written out here rather than taken from a header.
constexpr GUID kCanonicalName = {
    0xC51B7801, 0x23AF, 0x4FFD, {0xB4, 0x8A, 0x3E, 0x69, 0x2B, 0xE8, 0x2C, 0x9C}};
// The icon's resource id in Erase.dll. GetIcon must give it negated after the DLL's path, as
// "<path>,-205", because in the shell's icon locations a negative index names a resource id rather
// than an ordinal.
constexpr int kIconId = 205;

// Returns the child's exit code, or 0xFFFFFFFF when the process cannot be started. After a
// 120-second wait, a child still running reports STILL_ACTIVE, so a caller that checks for 0 fails
// instead of hanging.
DWORD RunAndWait(const std::wstring& commandLine)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command-line buffer, so it is given a writable copy rather
    // than the caller's const string.
    std::wstring line = commandLine;
    DWORD code = 0xFFFFFFFF;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
        return code;
    WaitForSingleObject(process.hProcess, 120000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

// Builds `"<system dir>\regsvr32.exe" <options> "<binaries>\Erase.dll"` with both paths quoted, so
// spaces survive, and returns regsvr32's exit code.
DWORD Regsvr32(const wchar_t* options)
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return RunAndWait(L"\"" + std::wstring(system) + L"\\regsvr32.exe\" " + options + L" \"" +
                      BinaryPath(L"Erase.dll") + L"\"");
}

// Erase.dll registered by the system's regsvr32 for the whole program, and this thread in a
// single-threaded apartment, as Explorer's is.
class RegisteredErase : public ::testing::Environment {
public:
    // Runs once before the first test. Exit code 0 from "regsvr32 /s" means registration
    // succeeded; the STA is then entered on the main thread, where every test's COM calls run.
    void SetUp() override
    {
        ASSERT_EQ(Regsvr32(L"/s"), 0u);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    // Unregisters once all tests are done. Its result is not checked, so a failed unregister
    // cannot fail the run.
    void TearDown() override { Regsvr32(L"/s /u"); }
};

// Adding the environment during static initialisation makes gtest own it and run its SetUp before
// any test.
const ::testing::Environment* const g_registered = ::testing::AddGlobalTestEnvironment(new RegisteredErase);

// Gives an empty UniqueCom on any failure, so each test's ASSERT_TRUE(command) stops it. The out
// pointer is cleared again in case a failing call left something in it.
UniqueCom<IExplorerCommand> CreateCommand()
{
    IExplorerCommand* command = nullptr;
    if (FAILED(CoCreateInstance(kCommandClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IExplorerCommand,
                                reinterpret_cast<void**>(&command))))
        command = nullptr;
    return UniqueCom<IExplorerCommand>(command);
}

// Frees the CoTaskMem string it takes. A null pointer becomes "<null>", so a missing result shows
// in the failure message rather than crashing.
std::wstring TakeString(LPWSTR text)
{
    std::wstring taken = text ? text : L"<null>";
    CoTaskMemFree(text);
    return taken;
}

// Both sides in their long form: the registry may hand the loader a short (8.3) name of a
// folder whose name is longer than eight characters, and the module is then known by it.
std::wstring LongForm(const std::wstring& path)
{
    wchar_t longPath[MAX_PATH] = {};
    // GetLongPathNameW returns 0 on failure and the needed size when MAX_PATH is too small; both
    // cases fall back to the path unchanged.
    const DWORD length = GetLongPathNameW(path.c_str(), longPath, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(longPath) : path;
}

std::wstring LoadedErasePath()
{
    wchar_t path[MAX_PATH] = {};
    // The path the loader recorded for Erase.dll in this process, which the class test compares
    // with the built binary.
    GetModuleFileNameW(GetModuleHandleW(L"Erase.dll"), path, MAX_PATH);
    return path;
}

TEST(ExplorerCommandClass, CreatedThroughTheRegistryWithItsTwoInterfacesOnly)
{
    UniqueCom<IExplorerCommand> command = CreateCommand();
    ASSERT_TRUE(command);
    EXPECT_EQ(_wcsicmp(LongForm(LoadedErasePath()).c_str(), LongForm(BinaryPath(L"Erase.dll")).c_str()), 0) << LoadedErasePath();

    const struct {
        const char* name;
        IID iid;
        HRESULT expected;
    } rows[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IExplorerCommand", IID_IExplorerCommand, S_OK},
        {"IObjectWithSite", IID_IObjectWithSite, S_OK},
        {"IContextMenu", IID_IContextMenu, E_NOINTERFACE},
        {"IShellExtInit", IID_IShellExtInit, E_NOINTERFACE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Seeded with a non-null value so that a refusing QueryInterface that fails to clear its
        // out pointer is caught by the null check below.
        IUnknown* found = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(command.get()->QueryInterface(row.iid, reinterpret_cast<void**>(&found)), row.expected);
        // A granted interface carries a reference that must be released; a refused one must come
        // back null.
        if (row.expected == S_OK && found)
            found->Release();
        else
            EXPECT_EQ(found, nullptr);
    }

    // Explorer never aggregates it; an outer object is refused.
    CountingUnknown outer;
    IUnknown* inner = nullptr;
    // Creation with an outer unknown must be refused with CLASS_E_NOAGGREGATION, leaving the out
    // pointer null.
    EXPECT_EQ(CoCreateInstance(kCommandClassId, &outer, CLSCTX_INPROC_SERVER,
                               IID_IUnknown, reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(inner, nullptr);
}

TEST(ExplorerCommandLooks, TitleIconFlagsAndNameOfTheClassicItem)
{
    UniqueCom<IExplorerCommand> command = CreateCommand();
    ASSERT_TRUE(command);
    IExplorerCommand* c = command.get();
    ItemArray one = ArrayFromPaths({L"C:\\windows"});
    ASSERT_TRUE(one);

    // Asked once without items and once with one, because the title, icon and tooltip must not
    // depend on the selection.
    for (IShellItemArray* items : {static_cast<IShellItemArray*>(nullptr), one.get()}) {
        SCOPED_TRACE(items ? "with items" : "without items");
        LPWSTR text = nullptr;
        // The classic item's "&Erase" without its accelerator mark: the first menu shows none.
        ASSERT_EQ(c->GetTitle(items, &text), S_OK);
        EXPECT_EQ(TakeString(text), L"Erase");

        text = nullptr;
        ASSERT_EQ(c->GetIcon(items, &text), S_OK);
        const std::wstring icon = TakeString(text);
        EXPECT_EQ(icon, LoadedErasePath() + L"," + std::to_wstring(-kIconId));
        // The shell's own parser reads it back as the DLL and the icon's resource id, and the
        // icon is there.
        wchar_t location[MAX_PATH + 16];
        // The buffer has 16 extra characters for the ",-205" suffix. PathParseIconLocationW cuts
        // the suffix off in place and returns it as the index, leaving only the DLL path.
        lstrcpynW(location, icon.c_str(), ARRAYSIZE(location));
        const int index = PathParseIconLocationW(location);
        EXPECT_EQ(index, -kIconId);
        HICON small = nullptr;
        // Only the small icon is asked for, one of them, so a return of 1 means the resource
        // exists at that id.
        EXPECT_EQ(ExtractIconExW(location, index, nullptr, &small, 1), 1u) << ::testing::PrintToString(icon);
        if (small) {
            ICONINFO info = {};
            ASSERT_TRUE(GetIconInfo(small, &info));
            BITMAP bitmap = {};
            // The colour bitmap's size is the icon's size; 16 by 16 is expected for the small
            // icon.
            GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
            EXPECT_EQ(bitmap.bmWidth, 16);
            EXPECT_EQ(bitmap.bmHeight, 16);
            // GetIconInfo hands over copies of both bitmaps, which the caller must delete along
            // with the icon.
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(small);
        }

        // Seeded non-null so the test sees that E_NOTIMPL still clears the tooltip pointer.
        text = reinterpret_cast<LPWSTR>(1);
        EXPECT_EQ(c->GetToolTip(items, &text), E_NOTIMPL);
        EXPECT_EQ(text, nullptr);
    }

    // Seeded with every low bit set, so an unwritten value cannot pass as ECF_DEFAULT.
    EXPCMDFLAGS flags = 0xFFFF;
    EXPECT_EQ(c->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, static_cast<EXPCMDFLAGS>(ECF_DEFAULT));
    // Seeded the same way: EnumSubCommands is unimplemented and must still null its out pointer.
    IEnumExplorerCommand* subcommands = reinterpret_cast<IEnumExplorerCommand*>(1);
    EXPECT_EQ(c->EnumSubCommands(&subcommands), E_NOTIMPL);
    EXPECT_EQ(subcommands, nullptr);
    GUID name = {};
    EXPECT_EQ(c->GetCanonicalName(&name), S_OK);
    EXPECT_TRUE(IsEqualGUID(name, kCanonicalName));
}

TEST(ExplorerCommandSite, HeldUntilReplacedAndHandedBackOnRequest)
{
    UniqueCom<IExplorerCommand> command = CreateCommand();
    ASSERT_TRUE(command);
    IObjectWithSite* withSite = nullptr;
    ASSERT_EQ(command.get()->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite)), S_OK);
    UniqueCom<IObjectWithSite> held(withSite);

    void* got = reinterpret_cast<void*>(1);
    // Before any SetSite, GetSite fails with E_FAIL and nulls its out pointer.
    EXPECT_EQ(withSite->GetSite(IID_IUnknown, &got), E_FAIL) << "no site yet";
    EXPECT_EQ(got, nullptr);

    // The HWND is only an invented value handed back by the fake site; it never names a real
    // window here.
    FakeWindowSite site(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234)));
    ASSERT_EQ(withSite->SetSite(&site), S_OK);
    // SetSite takes exactly one reference on the site it keeps.
    EXPECT_EQ(site.references, 1u);
    ASSERT_EQ(withSite->GetSite(IID_IOleWindow, &got), S_OK);
    EXPECT_EQ(got, static_cast<IOleWindow*>(&site));
    // GetSite adds a reference of its own; releasing it keeps the count at the one held by the
    // command.
    static_cast<IOleWindow*>(got)->Release();
    got = reinterpret_cast<void*>(1);
    // A held site that lacks the asked interface gives E_NOINTERFACE, not E_FAIL.
    EXPECT_EQ(withSite->GetSite(IID_IShellFolder, &got), E_NOINTERFACE);
    EXPECT_EQ(got, nullptr);

    ASSERT_EQ(withSite->SetSite(nullptr), S_OK);
    EXPECT_EQ(site.references, 0u) << "the site is released when replaced";
    EXPECT_EQ(withSite->GetSite(IID_IUnknown, &got), E_FAIL);

    ASSERT_EQ(withSite->SetSite(&site), S_OK);
    // command and held each own a reference to the same object. It is destroyed, and must let go
    // of its site, only when the second is reset.
    command.reset();
    held.reset();  // the object's last reference
    EXPECT_EQ(site.references, 0u) << "the site is released with the object";
}

// The state for a table of arrays, asked slowly (TRUE) and quickly (FALSE).
class ExplorerCommandState : public ScratchTest {
protected:
    ExplorerCommandState() : ScratchTest(L"nimbrel-xstate") {}
};

// Creates count files named stem0.txt, stem1.txt and so on; for stem "m" and count 3000 that is
// m0.txt to m2999.txt. Write results are not checked here.
std::vector<std::wstring> MakeFiles(const std::wstring& folder, const wchar_t* stem, int count)
{
    std::vector<std::wstring> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder + L"\\" + stem + std::to_wstring(i) + L".txt");
        WriteText(paths.back(), "content");
    }
    return paths;
}

TEST_F(ExplorerCommandState, EnabledOnlyWhenEveryItemIsAFileSystemItem)
{
    UniqueCom<IExplorerCommand> command = CreateCommand();
    ASSERT_TRUE(command);
    const std::wstring folder = root + L"\\items";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::vector<std::wstring> files = MakeFiles(folder, L"file", 3);
    const std::wstring sub = folder + L"\\sub folder";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    const std::wstring manyFolder = root + L"\\many";
    ASSERT_TRUE(CreateDirectoryW(manyFolder.c_str(), nullptr));
    // A selection this large is one the quick ask does not settle: the table expects E_PENDING for
    // it.
    const std::vector<std::wstring> many = MakeFiles(manyFolder, L"m", 3000);

    // Each maker copies its paths and appends the special folder's ID list after them, so the one
    // item outside the file system comes last. Every row then makes a fresh array.
    auto withSpecial = [](std::vector<std::wstring> paths, int csidl) {
        return [paths, csidl] {
            IdLists ids(paths);
            ids.Add(SpecialFolderList(csidl));
            return ArrayFromIdLists(ids);
        };
    };
    // Made once before the table, so the data object outlives the row lambda that reads from it.
    const UniqueCom<IDataObject> data = ShellDataObject({files[0], sub, files[2]});
    ASSERT_TRUE(data) << "the shell's data object for the selection";

    // For the quick ask, S_OK means the same state as the slow ask; E_PENDING means the state is
    // left to a slow ask.
    constexpr HRESULT kQuick = S_OK;
    const struct {
        const char* name;
        std::function<ItemArray()> make;
        EXPCMDSTATE slow;
        HRESULT quickResult;  // asked with fOkToBeSlow FALSE; the state as the slow one when S_OK
    } rows[] = {
        {"one file, one item", [&] { return ArrayFromOneItem(files[0]); }, ECS_ENABLED, kQuick},
        {"three files, ID lists", [&] { return ArrayFromPaths(files); }, ECS_ENABLED, kQuick},
        {"a folder", [&] { return ArrayFromPaths({sub}); }, ECS_ENABLED, kQuick},
        {"files and a folder, the shell's data object", [&] { return ArrayFromDataObject(data.get()); },
         ECS_ENABLED, kQuick},
        {"This PC", withSpecial({}, CSIDL_DRIVES), ECS_HIDDEN, kQuick},
        {"Control Panel", withSpecial({}, CSIDL_CONTROLS), ECS_HIDDEN, kQuick},
        {"a file, then This PC", withSpecial({files[1]}, CSIDL_DRIVES), ECS_HIDDEN, kQuick},
        {"3,000 files", [&] { return ArrayFromPaths(many); }, ECS_ENABLED, E_PENDING},
        {"3,000 files, then This PC", withSpecial(many, CSIDL_DRIVES), ECS_HIDDEN, E_PENDING},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ItemArray items = row.make();
        ASSERT_TRUE(items) << "the shell made no array";
        // 0xFF is not a valid state, so a GetState that leaves the value unwritten fails the
        // comparison.
        EXPCMDSTATE state = 0xFF;
        EXPECT_EQ(command.get()->GetState(items.get(), TRUE, &state), S_OK);
        EXPECT_EQ(state, row.slow);
        state = 0xFF;
        const HRESULT quick = command.get()->GetState(items.get(), FALSE, &state);
        EXPECT_EQ(quick, row.quickResult);
        // The state is compared only when the quick ask answers S_OK; after E_PENDING it is not
        // looked at.
        if (quick == S_OK)
            EXPECT_EQ(state, row.slow);
    }

    // No items: nothing to erase, so no item in the menu, however it is asked.
    FakeShellItemArray empty({});
    // A null array and an empty one are both hidden, in both the slow and the quick ask, and both
    // still return S_OK.
    for (IShellItemArray* items : {static_cast<IShellItemArray*>(nullptr), static_cast<IShellItemArray*>(&empty)}) {
        for (BOOL slow : {TRUE, FALSE}) {
            SCOPED_TRACE(std::string(items ? "empty array" : "null array") + (slow ? ", slow" : ", quick"));
            EXPCMDSTATE state = 0xFF;
            EXPECT_EQ(command.get()->GetState(items, slow, &state), S_OK);
            EXPECT_EQ(state, static_cast<EXPCMDSTATE>(ECS_HIDDEN));
        }
    }
}

// rfind with position 0 checks only the start, so this is a prefix test on the message box's
// title.
bool IsQuestion(HWND window)
{
    return IsMessageBox(window) && WindowText(window).rfind(L"Nimbrel Obliva - selected ", 0) == 0;
}

bool IsStillRunningBox(HWND window)
{
    // The box shown when the previous run's worker has not ended yet: an exact title and a body
    // that begins with the fixed sentence.
    return IsMessageBox(window) && WindowText(window) == L"Nimbrel Obliva" &&
           MessageBoxText(window).rfind(L"An erase or a free-space clean is still running.", 0) == 0;
}

bool IsProgressDialog(HWND window)
{
    // Recognised by its title plus a child with control id 206, which tells it apart from message
    // boxes with the same title.
    return WindowText(window) == L"Nimbrel Obliva" && GetDlgItem(window, 206) != nullptr;
}

struct Answered {
    // Stays E_UNEXPECTED only if Invoke never returned into it; asked stays false when no question
    // appeared within 30 seconds.
    HRESULT result = E_UNEXPECTED;
    bool asked = false;
    std::wstring caption;
    HWND owner = nullptr;
    bool dialogLeftOpen = false;  // the progress dialog waited on "Close": not a full success
    std::wstring lastWords;       // its status and detail texts then
};

// Invokes the command while a second thread answers its question. The worker of the
// previous run may take a moment to end after its dialog has closed; a command that finds it
// still running is told so, and is invoked again.
Answered InvokeAnswering(IExplorerCommand* command, IShellItemArray* items, int answer)
{
    Answered seen;
    // Up to 20 attempts about 100 ms apart, each restarted only when the still-running box was
    // met.
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool stillRunning = false;
        // Set once Invoke has returned. Until then the driver keeps polling for the progress
        // dialog, so a dialog is handled only while Invoke runs.
        volatile LONG returned = 0;
        std::thread driver([&] {
            // Waits for whichever comes first, the question or the still-running notice; after 30
            // seconds of neither, the driver gives up.
            HWND box = WaitForOwnDialog([](HWND w) { return IsQuestion(w) || IsStillRunningBox(w); }, 30000);
            if (!box)
                return;
            // The notice is dismissed with OK, and the flag makes the outer loop sleep and invoke
            // again.
            if (IsStillRunningBox(box)) {
                stillRunning = true;
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            seen.asked = true;
            seen.caption = WindowText(box);
            seen.owner = GetWindow(box, GW_OWNER);
            PostMessageW(box, WM_COMMAND, answer, 0);
            // A run that does not fully succeed waits on "Close"; it is closed, and noted. A full
            // success shows "Close" too, for the moment before the close it has asked for comes
            // through: that dialog is given time to go by itself (and one already gone is no
            // dialog left open).
            while (!returned) {
                HWND dialog = FindOwnDialog(IsProgressDialog);
                // The Cancel button reading "Close" means the run has finished and the dialog is
                // waiting to be closed.
                if (dialog && ControlText(dialog, IDCANCEL) == L"Close") {
                    const std::wstring words =
                        ControlText(dialog, kStatusLineId) + L" / " + ControlText(dialog, kDetailBoxId);
                    const std::wstring allErased = L"All selected objects have been erased.";
                    // A status that starts with the all-erased sentence gets 10 seconds to close
                    // by itself; any other gets 300 ms before it is counted as left open and
                    // closed here.
                    const bool success = words.compare(0, allErased.size(), allErased) == 0;
                    if (!WaitUntil([&] { return !IsWindow(dialog); }, success ? 10000 : 300)) {
                        seen.dialogLeftOpen = true;
                        seen.lastWords = words;
                        ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
                    }
                }
                Sleep(10);
            }
        });
        // Invoke runs on this thread, while the driver answers its dialogs from the other thread.
        seen.result = command->Invoke(items, nullptr);
        InterlockedExchange(&returned, 1);
        driver.join();
        // The first attempt not met by the still-running box is returned; after 20 attempts, the
        // last one's record is returned.
        if (!stillRunning)
            return seen;
        Sleep(100);
    }
    return seen;
}

// Nothing is asked, no window shows, within a moment.
bool NoWindowWithin(DWORD ms, const std::function<void()>& call)
{
    HWND seen = nullptr;
    std::thread watcher([&] {
        // Any message box or progress dialog within ms counts as shown, and is answered No so that
        // the call can return and nothing is erased.
        seen = WaitForOwnDialog([](HWND w) { return IsMessageBox(w) || IsProgressDialog(w); }, ms);
        if (seen)
            PostMessageW(seen, WM_COMMAND, IDNO, 0);
    });
    call();
    watcher.join();
    return seen == nullptr;
}

class ExplorerCommandInvoke : public ScratchTest {
protected:
    ExplorerCommandInvoke() : ScratchTest(L"nimbrel-xinvoke") {}

    // Builds sel\a.bin, sel\b b.bin (a name with a space), sel\sub\inner.bin and sel\keep.bin,
    // each filled with 3000 bytes of Pattern. keep.bin sits beside the selections and must survive
    // every test.
    void SetUp() override
    {
        ScratchTest::SetUp();
        command = CreateCommand();
        ASSERT_TRUE(command);
        folder = root + L"\\sel";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        a = folder + L"\\a.bin";
        b = folder + L"\\b b.bin";
        sub = folder + L"\\sub";
        inner = sub + L"\\inner.bin";
        keep = folder + L"\\keep.bin";
        ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
        for (const std::wstring* p : {&a, &b, &inner, &keep})
            ASSERT_TRUE(WriteBytes(*p, Pattern(3000)));
    }
    void TearDown() override
    {
        // The command is released before the scratch folder is torn down.
        command.reset();
        ScratchTest::TearDown();
    }

    // Existence flags in a fixed order: a, b, sub, inner, keep.
    std::vector<bool> Left() const { return {Exists(a), Exists(b), Exists(sub), Exists(inner), Exists(keep)}; }

    UniqueCom<IExplorerCommand> command;
    std::wstring folder, a, b, sub, inner, keep;
};

TEST_F(ExplorerCommandInvoke, YesErasesExactlyTheArrayItemsUnderTheSiteWindow)
{
    // A real popup window that the fake site hands back, so the question's owner can be checked
    // against it.
    HWND window = CreateWindowExW(0, L"Static", L"explorer window", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    FakeWindowSite site(window);
    IObjectWithSite* withSite = nullptr;
    ASSERT_EQ(command.get()->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite)), S_OK);
    withSite->SetSite(&site);

    // The selection is given in the order b, sub, a; all three are erased, whatever the order.
    const UniqueCom<IDataObject> data = ShellDataObject({b, sub, a});
    ItemArray items = ArrayFromDataObject(data.get());
    ASSERT_TRUE(items);
    ASSERT_EQ(ArrayPaths(items.get()).size(), 3u);

    Answered seen = InvokeAnswering(command.get(), items.get(), IDYES);
    EXPECT_EQ(seen.result, S_OK);
    EXPECT_TRUE(seen.asked);
    EXPECT_EQ(seen.caption, L"Nimbrel Obliva - selected 3 objects");
    EXPECT_EQ(seen.owner, window) << "the question stands over the site's window";
    EXPECT_FALSE(seen.dialogLeftOpen) << "a full success closes the dialog by itself: "
                                      << ::testing::PrintToString(seen.lastWords);
    EXPECT_TRUE(WaitUntil([&] { return !Exists(a) && !Exists(b) && !Exists(sub); }, 30000));
    // inner.bin goes with its folder sub; only keep.bin remains.
    EXPECT_EQ(Left(), (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(ReadBytes(keep), Pattern(3000)) << "the file beside the selection is untouched";

    // The site is cleared before its window is destroyed, and the test's own reference is dropped.
    withSite->SetSite(nullptr);
    withSite->Release();
    DestroyWindow(window);
}

TEST_F(ExplorerCommandInvoke, NoErasesNothingAndOneItemIsNamedInTheQuestion)
{
    const struct {
        const char* name;
        std::function<ItemArray()> make;
        const wchar_t* caption;
    } rows[] = {
        {"one item", [&] { return ArrayFromOneItem(a); }, L"Nimbrel Obliva - selected \"a.bin\""},
        {"ID lists", [&] { return ArrayFromPaths({a, b, sub}); }, L"Nimbrel Obliva - selected 3 objects"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ItemArray items = row.make();
        ASSERT_TRUE(items);
        Answered seen = InvokeAnswering(command.get(), items.get(), IDNO);
        EXPECT_EQ(seen.result, S_OK);
        EXPECT_EQ(seen.caption, row.caption);
        // With no site set, the question has no owner window.
        EXPECT_EQ(seen.owner, nullptr) << "no site, no owner";
        // Gives a run that wrongly started a moment to erase something before the check.
        Sleep(300);
        EXPECT_EQ(Left(), (std::vector<bool>{true, true, true, true, true}));
        EXPECT_EQ(ReadBytes(a), Pattern(3000));
    }
    // Yes on the one item then erases that item alone.
    ItemArray one = ArrayFromOneItem(a);
    ASSERT_TRUE(one);
    Answered seen = InvokeAnswering(command.get(), one.get(), IDYES);
    EXPECT_EQ(seen.result, S_OK);
    // After Yes on the one-item array, only a.bin may go; b, sub, inner and keep stay.
    EXPECT_TRUE(WaitUntil([&] { return !Exists(a); }, 30000));
    EXPECT_EQ(Left(), (std::vector<bool>{false, true, true, true, true}));
}

TEST_F(ExplorerCommandInvoke, BadInputIsRefusedBeforeAnythingIsAskedOrErased)
{
    // A path one character too long for the classic road, whose first 259 characters name an
    // existing file: cut, it would name that file.
    const std::wstring longFolder = root + L"\\long";
    ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
    // The name fills the path to exactly 259 characters: longFolder, one backslash, then 259 -
    // size - 1 'n's. With a 40-character folder that is 218 'n's, so the next line's path has 260.
    const std::wstring neighbour = longFolder + L"\\" + std::wstring(259 - longFolder.size() - 1, L'n');
    ASSERT_EQ(neighbour.size(), 259u);
    ASSERT_TRUE(WriteText(neighbour, "keep me"));
    FakeShellItem tooLong(SFGAO_FILESYSTEM, neighbour + L"x");
    // A file-system item whose path is empty.
    FakeShellItem noPath(SFGAO_FILESYSTEM, L"");
    // An existing file's path, but attributes without SFGAO_FILESYSTEM: refused on attributes
    // alone.
    FakeShellItem notFileSystem(0, a);
    FakeShellItem fileA(SFGAO_FILESYSTEM, a);

    // The file comes first and This PC last, so a check of only the first item would let the array
    // through.
    IdLists thisPc({a});
    thisPc.Add(SpecialFolderList(CSIDL_DRIVES));
    ItemArray fileThenThisPc = ArrayFromIdLists(thisPc);
    ASSERT_TRUE(fileThenThisPc);
    FakeShellItemArray fileThenTooLong({&fileA, &tooLong});
    FakeShellItemArray fileThenNoPath({&fileA, &noPath});
    FakeShellItemArray virtualItem({&notFileSystem});

    const struct {
        const char* name;
        IShellItemArray* items;
    } rows[] = {
        {"null array", nullptr},
        {"a file, then This PC", fileThenThisPc.get()},
        {"a file, then a path over 259 characters", &fileThenTooLong},
        {"a file, then an item without a path", &fileThenNoPath},
        {"an item that is not a file-system item", &virtualItem},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HRESULT result = S_OK;
        // Each bad array must return E_INVALIDARG, and no message box or progress dialog may
        // appear within 700 ms.
        EXPECT_TRUE(NoWindowWithin(700, [&] { result = command.get()->Invoke(row.items, nullptr); }))
            << "a window was shown";
        EXPECT_EQ(result, E_INVALIDARG);
        EXPECT_EQ(Left(), (std::vector<bool>{true, true, true, true, true}));
        // The 259-character neighbour keeps its text, so a truncated too-long path did not reach
        // it.
        EXPECT_EQ(ReadText(neighbour), "keep me");
    }
}

}  // namespace
