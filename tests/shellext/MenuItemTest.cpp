// The "&Erase" item: its place on real menus, its picture in the shared field, its help text.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "HandlerFixtures.h"
#include "MenuItem.h"
#include "ModuleInstanceTest.h"
#include "ModuleServices.h"

namespace {

// First command identifier offered to QueryContextMenu: "&Erase" takes it and the drives' item the
// next one; it lies above the 1 to 0x6FFF given to the shell's own menu, so the two never collide.
constexpr UINT kFirstId = 0x7000;

// A popup menu whose items have the given texts; an empty text makes a separator.
HMENU BuildMenu(const std::vector<std::wstring>& texts)
{
    // Identifiers run from 1 and only text items take one; a separator is added with identifier 0.
    HMENU menu = CreatePopupMenu();
    UINT id = 1;
    for (const auto& text : texts) {
        if (text.empty())
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING, id++, text.c_str());
    }
    return menu;
}

std::wstring ItemText(HMENU menu, int position)
{
    // Texts over 127 characters are cut; a separator reads as an empty text.
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return text;
}

int PositionOfId(HMENU menu, UINT id)
{
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (GetMenuItemID(menu, i) == id)
            return i;
    }
    return -1;
}

HBITMAP ItemBitmap(HMENU menu, int position)
{
    MENUITEMINFOW item = {};
    item.cbSize = sizeof item;
    // Only hbmpItem is asked for; an item with no picture gives null.
    item.fMask = MIIM_BITMAP;
    GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item);
    return item.hbmpItem;
}

HBITMAP SomeBitmap()
{
    // 15 by 15 at 32 bits, the size and depth that the decoded image 203 has.
    return CreateBitmap(15, 15, 1, 32, nullptr);
}

bool IsLiveBitmap(HBITMAP bitmap)
{
    return bitmap && GetObjectType(bitmap) == OBJ_BITMAP;
}

// Makes bitmap the shared picture, as an earlier menu build would have.
void HoldPicture(HBITMAP bitmap)
{
    // The item takes the bitmap and the shared field holds it; destroying the menu leaves the
    // bitmap alive in the field, as the later checks find it.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"&Erase");
    AttachMenuPicture(menu, 0, bitmap);
    DestroyMenu(menu);
}

// The module instance is Erase.dll, and the shared picture is discarded before and after each
// test, so none starts with a picture left by another.
class MenuItem : public ModuleInstanceTest<EraseModule> {
protected:
    void SetUp() override
    {
        ModuleInstanceTest::SetUp();
        DiscardMenuPicture();
    }
    void TearDown() override { DiscardMenuPicture(); }
};

// Filler items, then the named ones at their positions.
std::vector<std::wstring> MenuWith(int size, std::vector<std::pair<int, std::wstring>> named)
{
    // Every fourth item (3, 7, 11, ...) is a separator, the rest "Item n", and the named texts
    // overwrite their positions: MenuWith(9, {{5, L"&Delete"}}) gives Item 0, Item 1, Item 2,
    // separator, Item 4, &Delete, Item 6, separator, Item 8.
    std::vector<std::wstring> texts(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        texts[static_cast<size_t>(i)] = i % 4 == 3 ? L"" : L"Item " + std::to_wstring(i);
    for (auto& n : named)
        texts[static_cast<size_t>(n.first)] = n.second;
    return texts;
}

// The cases give the rule: "&Erase" goes right below the topmost "Delete" or "&Delete" among the
// first 25 items; failing that it takes the place of a "Rename" or "Rena&me" at positions 1 to 25,
// pushing it down; failing both it goes to 1, or 0 on an empty menu. Texts match exactly, so
// "delete" and "&Delete\tDel" do not count, and CMF_VERBSONLY adds nothing.
TEST_F(MenuItem, PlacementOnBuiltMenus)
{
    const struct {
        const char* name;
        std::vector<std::wstring> texts;
        UINT flags;
        int expected;  // position of "&Erase", or -1 for none
    } cases[] = {
        {"Delete at 5, Rename at 6", MenuWith(9, {{5, L"&Delete"}, {6, L"Rename"}}), CMF_NORMAL, 6},
        {"plain Delete", MenuWith(9, {{2, L"Delete"}}), CMF_NORMAL, 3},
        {"Rename only, at 7", MenuWith(9, {{7, L"Rename"}}), CMF_NORMAL, 7},
        {"Rena&me at 4", MenuWith(9, {{4, L"Rena&me"}}), CMF_NORMAL, 4},
        {"Rename only, at 0", MenuWith(9, {{0, L"Rename"}}), CMF_NORMAL, 1},
        {"lower-case delete", MenuWith(9, {{3, L"delete"}}), CMF_NORMAL, 1},
        {"Delete with a tail", MenuWith(9, {{3, L"&Delete\tDel"}}), CMF_NORMAL, 1},
        {"Delete at 24", MenuWith(30, {{24, L"&Delete"}}), CMF_NORMAL, 25},
        {"Delete at 25 is not found", MenuWith(30, {{25, L"&Delete"}}), CMF_NORMAL, 1},
        {"Rename at 25 is found", MenuWith(30, {{25, L"Rename"}}), CMF_NORMAL, 25},
        {"Rename at 26 is not found", MenuWith(30, {{26, L"Rename"}}), CMF_NORMAL, 1},
        {"Delete below Rename still wins", MenuWith(12, {{2, L"Rename"}, {9, L"Delete"}}), CMF_NORMAL, 10},
        {"the topmost Delete decides", MenuWith(12, {{4, L"Delete"}, {8, L"&Delete"}}), CMF_NORMAL, 5},
        {"empty menu", {}, CMF_NORMAL, 0},
        {"other flags are ignored", MenuWith(9, {{5, L"&Delete"}}), CMF_EXPLORE | CMF_CANRENAME | CMF_EXTENDEDVERBS, 6},
        {"verbs only", MenuWith(9, {{5, L"&Delete"}}), CMF_VERBSONLY, -1},
        {"verbs only among others", MenuWith(9, {{5, L"&Delete"}}), CMF_VERBSONLY | CMF_EXPLORE, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Handler handler;
        HMENU menu = BuildMenu(c.texts);
        int before = GetMenuItemCount(menu);
        // One identifier is reported as used in every case, even when CMF_VERBSONLY leaves the
        // menu as it was.
        EXPECT_EQ(handler.menu->QueryContextMenu(menu, 0, kFirstId, kFirstId + 10, c.flags), 1);
        if (c.expected < 0) {
            EXPECT_EQ(GetMenuItemCount(menu), before);
            EXPECT_EQ(PositionOfId(menu, kFirstId), -1);
        } else {
            EXPECT_EQ(GetMenuItemCount(menu), before + 1);
            EXPECT_EQ(PositionOfId(menu, kFirstId), c.expected);
            EXPECT_EQ(ItemText(menu, c.expected), L"&Erase");
        }
        DestroyMenu(menu);
    }
}

// The drives' item: right below "&Erase" when every selected item is the root of a drive or
// a share, and then two identifiers are used; "&Erase" keeps its place and its picture.
TEST_F(MenuItem, CleanItemOnlyWhenEveryItemIsADriveRoot)
{
    // A drive counts however written ("d:", "E:/", "Z:\."), and so does a share's root but not a
    // folder on it; the 300-character path is kept as an empty path by the selection capture, so
    // it is no root, and a range of 0 offers kFirstId alone, leaving no identifier for a second
    // item.
    const struct {
        const char* name;
        std::vector<std::wstring> selection;
        UINT flags;
        UINT range;  // identifiers the caller offers, from kFirstId
        bool clean;
    } cases[] = {
        {"one drive", {L"C:\\"}, CMF_NORMAL, 10, true},
        {"drives in every spelling", {L"C:\\", L"d:", L"E:/", L"Z:\\."}, CMF_NORMAL, 10, true},
        {"a share's root (a mapped network drive's too)", {L"\\\\server\\share"}, CMF_NORMAL, 10, true},
        {"explorer flags alongside", {L"C:\\"}, CMF_EXPLORE | CMF_CANRENAME | CMF_EXTENDEDVERBS, 10, true},
        {"a drive and a file", {L"C:\\", L"C:\\keep.txt"}, CMF_NORMAL, 10, false},
        {"a file and a drive", {L"C:\\keep.txt", L"D:\\"}, CMF_NORMAL, 10, false},
        {"a folder", {L"C:\\windows"}, CMF_NORMAL, 10, false},
        {"a folder on a share", {L"\\\\server\\share\\data"}, CMF_NORMAL, 10, false},
        {"a path too long for the list", {std::wstring(300, L'x')}, CMF_NORMAL, 10, false},
        {"no selection", {}, CMF_NORMAL, 10, false},
        {"room for one identifier only", {L"C:\\"}, CMF_NORMAL, 0, false},
        {"verbs only", {L"C:\\"}, CMF_VERBSONLY, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Handler handler;
        if (!c.selection.empty())
            ASSERT_EQ(handler.Select(c.selection), S_OK);
        HMENU menu = BuildMenu(MenuWith(9, {{5, L"&Delete"}}));
        const int before = GetMenuItemCount(menu);
        // "&Delete" is at 5, so "&Erase" lands at 6 and the drives' item, with kFirstId + 1, at 7.
        const HRESULT used = handler.menu->QueryContextMenu(menu, 0, kFirstId, kFirstId + c.range, c.flags);
        EXPECT_EQ(PositionOfId(menu, kFirstId + 1), c.clean ? 7 : -1);
        // Under CMF_VERBSONLY neither item is added, whatever the selection, yet 1 is still
        // returned.
        if (c.flags & CMF_VERBSONLY) {
            EXPECT_EQ(used, 1);
            EXPECT_EQ(GetMenuItemCount(menu), before);
        } else {
            EXPECT_EQ(used, c.clean ? 2 : 1);
            EXPECT_EQ(GetMenuItemCount(menu), before + (c.clean ? 2 : 1));
            EXPECT_EQ(PositionOfId(menu, kFirstId), 6);
            EXPECT_EQ(ItemText(menu, 6), L"&Erase");
            EXPECT_EQ(ItemBitmap(menu, 6), MenuPicture());
        }
        if (c.clean) {
            EXPECT_EQ(ItemText(menu, 7), L"Clean &free space");
            EXPECT_EQ(ItemBitmap(menu, 7), nullptr) << "the picture is the erase's alone";
        }
        DestroyMenu(menu);
    }
}

TEST_F(MenuItem, ShellItemMenuOfARealFile)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::wstring path = ScratchPath(L"nimbrel-menu") + L".txt";
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    PIDLIST_ABSOLUTE pidl = nullptr;
    ASSERT_EQ(SHParseDisplayName(path.c_str(), nullptr, &pidl, 0, nullptr), S_OK);
    IShellFolder* parent = nullptr;
    PCUITEMID_CHILD child = nullptr;
    ASSERT_EQ(SHBindToParent(pidl, IID_IShellFolder, reinterpret_cast<void**>(&parent), &child), S_OK);
    IContextMenu* shellMenu = nullptr;
    ASSERT_EQ(parent->GetUIObjectOf(nullptr, 1, &child, IID_IContextMenu, nullptr, reinterpret_cast<void**>(&shellMenu)),
              S_OK);
    HMENU menu = CreatePopupMenu();
    // The shell's menu takes identifiers 1 to 0x6FFF, all below kFirstId.
    HRESULT used = shellMenu->QueryContextMenu(menu, 0, 1, 0x6FFF, CMF_NORMAL);
    ASSERT_TRUE(SUCCEEDED(used));

    // Where the shell's own Delete and Rename are.
    int deleteAt = -1, renameAt = -1;
    // Only the first match of each is kept, and Rename at the top is skipped, as the handler
    // itself never takes Rename's place at position 0.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        std::wstring text = ItemText(menu, i);
        if (deleteAt < 0 && (text == L"&Delete" || text == L"Delete"))
            deleteAt = i;
        if (renameAt < 0 && i > 0 && (text == L"Rena&me" || text == L"Rename"))
            renameAt = i;
    }
    ASSERT_TRUE(deleteAt >= 0 || renameAt >= 0) << "the shell's menu has neither Delete nor Rename";

    Handler handler;
    ASSERT_EQ(handler.Select({path}), S_OK);
    EXPECT_EQ(handler.menu->QueryContextMenu(menu, 0, kFirstId, kFirstId + 10, CMF_NORMAL), 1);
    int at = PositionOfId(menu, kFirstId);
    // Below the shell's Delete when it has one, otherwise in Rename's place.
    EXPECT_EQ(at, deleteAt >= 0 ? deleteAt + 1 : renameAt);
    EXPECT_EQ(ItemText(menu, at), L"&Erase");

    DestroyMenu(menu);
    shellMenu->Release();
    parent->Release();
    CoTaskMemFree(pidl);
    DeleteFileW(path.c_str());
    CoUninitialize();
}

// Windows 6 and later: each build replaces the shared picture and puts it on the item.
TEST_F(MenuItem, EachBuildReplacesThePicture)
{
    // The low byte of GetVersion's low word is the major version.
    ASSERT_GE(LOBYTE(LOWORD(GetVersion())), 6);
    HBITMAP earlier = SomeBitmap();
    HoldPicture(earlier);

    Handler handler;
    HMENU first = BuildMenu(MenuWith(9, {{5, L"&Delete"}}));
    handler.menu->QueryContextMenu(first, 0, kFirstId, kFirstId + 10, CMF_NORMAL);
    // The build deleted the bitmap held before it.
    EXPECT_FALSE(IsLiveBitmap(earlier)) << "the previous picture is deleted";
    HBITMAP picture = MenuPicture();
    EXPECT_EQ(ItemBitmap(first, 6), picture);
    // Once the module carries image 203 (and the imaging code decodes it), a picture is made.
    if (FindResourceW(ModuleInstance(), MAKEINTRESOURCEW(203), L"mbm"))
        EXPECT_NE(picture, nullptr) << "image 203 is in the module but made no picture";
    if (picture) {
        // With image 203 decoded: a 15 x 15 bitmap section of 32 bits.
        DIBSECTION section = {};
        ASSERT_EQ(GetObjectW(picture, sizeof section, &section), static_cast<int>(sizeof section));
        EXPECT_EQ(section.dsBm.bmWidth, 15);
        EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    }

    HMENU second = BuildMenu(MenuWith(9, {{5, L"&Delete"}}));
    handler.menu->QueryContextMenu(second, 0, kFirstId, kFirstId + 10, CMF_NORMAL);
    // The second build deleted the first build's picture and put its own on the new menu.
    if (picture)
        EXPECT_FALSE(IsLiveBitmap(picture));
    EXPECT_EQ(ItemBitmap(second, 6), MenuPicture());
    DestroyMenu(first);
    DestroyMenu(second);
}

// Runs in a copy of this program for which Wine reports Windows 5 (see the next test).
TEST_F(MenuItem, BeforeVersionSixTheItemIsTextOnly)
{
    // Without the variable that ReportedVersionFive sets, this test is skipped, so it runs only in
    // the copy started there.
    if (!GetEnvironmentVariableW(L"NIMBREL_EXPECT_VERSION5", nullptr, 0))
        GTEST_SKIP() << "runs in the copy started by ReportedVersionFive";
    ASSERT_EQ(LOBYTE(LOWORD(GetVersion())), 5);
    HBITMAP earlier = SomeBitmap();
    HoldPicture(earlier);
    Handler handler;
    HMENU menu = BuildMenu(MenuWith(9, {{5, L"&Delete"}}));
    // Below version 6 the item is still placed and one identifier used, but no picture is made or
    // attached, and the held one is not deleted.
    EXPECT_EQ(handler.menu->QueryContextMenu(menu, 0, kFirstId, kFirstId + 10, CMF_NORMAL), 1);
    EXPECT_EQ(PositionOfId(menu, kFirstId), 6);
    EXPECT_EQ(ItemBitmap(menu, 6), nullptr);
    EXPECT_EQ(MenuPicture(), earlier) << "the held picture is left as it was";
    EXPECT_TRUE(IsLiveBitmap(earlier));
    DestroyMenu(menu);
}

// Wine reports the version set for a program's name under AppDefaults.
TEST(MenuItemVersion, ReportedVersionFive)
{
    // Copies this program under a name of its own, sets Wine's reported version for that name,
    // runs only BeforeVersionSixTheItemIsTextOnly in the copy and takes its exit code as the
    // result; key and copy are removed before any assertion, so a failure leaves neither behind.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Named for this process: both architectures' programs may run at once.
    std::wstring copyName = L"menu_item_version5_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    std::wstring copy = BinaryPath(copyName.c_str());
    ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
    std::wstring keyName = std::wstring(L"Software\\Wine\\AppDefaults\\") + copyName;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t version[] = L"winxp";
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    RegCloseKey(key);

    // The child gets a copy of this environment when created, so clearing the variable right after
    // the start does not reach it.
    SetEnvironmentVariableW(L"NIMBREL_EXPECT_VERSION5", L"1");
    std::wstring command = L"\"" + copy + L"\" --gtest_filter=MenuItem.BeforeVersionSixTheItemIsTextOnly";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    BOOL started = CreateProcessW(copy.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process);
    SetEnvironmentVariableW(L"NIMBREL_EXPECT_VERSION5", nullptr);
    // Stays 1 when the copy never started, which fails the check.
    DWORD exitCode = 1;
    if (started) {
        // A copy still running after 60 s has the exit code STILL_ACTIVE, not 0, so the test
        // fails.
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, keyName.c_str());
    DeleteFileW(copy.c_str());
    ASSERT_TRUE(started);
    EXPECT_EQ(exitCode, 0u) << "the copy reporting Windows 5 failed its test";
}

// A verbs-only build makes no picture: the held one stays in the field and alive.
TEST_F(MenuItem, VerbsOnlyMakesNoPicture)
{
    HBITMAP earlier = SomeBitmap();
    HoldPicture(earlier);
    Handler handler;
    HMENU menu = BuildMenu(MenuWith(4, {}));
    handler.menu->QueryContextMenu(menu, 0, kFirstId, kFirstId + 10, CMF_VERBSONLY);
    EXPECT_EQ(MenuPicture(), earlier);
    EXPECT_TRUE(IsLiveBitmap(earlier));
    DestroyMenu(menu);
}

// AttachMenuPicture on its own: the new bitmap goes on the item and into the field, and the one
// held before is deleted.
TEST_F(MenuItem, PictureGoesOnTheItemAndIntoTheField)
{
    HMENU menu = BuildMenu({L"a", L"&Erase", L"b"});
    HBITMAP earlier = SomeBitmap();
    HBITMAP picture = SomeBitmap();
    HoldPicture(earlier);
    AttachMenuPicture(menu, 1, picture);
    EXPECT_EQ(MenuPicture(), picture);
    EXPECT_EQ(ItemBitmap(menu, 1), picture);
    EXPECT_TRUE(IsLiveBitmap(picture));
    EXPECT_FALSE(IsLiveBitmap(earlier));
    DestroyMenu(menu);
}

// When the item cannot take the picture, both it and the one held before are deleted and the field
// is left empty.
TEST_F(MenuItem, PictureTheItemCannotTakeIsDeleted)
{
    HMENU menu = BuildMenu({L"a"});
    HBITMAP earlier = SomeBitmap();
    HBITMAP picture = SomeBitmap();
    HoldPicture(earlier);
    AttachMenuPicture(menu, 7, picture);  // no item at 7: SetMenuItemInfoW fails
    EXPECT_EQ(MenuPicture(), nullptr);
    EXPECT_FALSE(IsLiveBitmap(picture));
    EXPECT_FALSE(IsLiveBitmap(earlier));
    DestroyMenu(menu);

    // The whole build on a menu that is gone: the item cannot take the picture either.
    HMENU gone = BuildMenu({L"a"});
    // The handle is destroyed first, so the whole build has nowhere to put its picture:
    // QueryContextMenu still returns 1, the field ends empty and the picture held before is
    // deleted.
    DestroyMenu(gone);
    HoldPicture(SomeBitmap());
    HBITMAP before = MenuPicture();
    Handler handler;
    EXPECT_EQ(handler.menu->QueryContextMenu(gone, 0, kFirstId, kFirstId + 10, CMF_NORMAL), 1);
    EXPECT_EQ(MenuPicture(), nullptr);
    EXPECT_FALSE(IsLiveBitmap(before));
}

// Menus built on several threads at once: every picture but the last one in the field is
// deleted, none twice, none left behind.
TEST_F(MenuItem, ConcurrentBuildsLeaveExactlyOnePicture)
{
    // Six threads of 150 rounds make 900 bitmaps, each thread on its own menu but all through the
    // one shared field; one round in three (0, 3, 6, ...) aims at position 9, where the two-item
    // menu has nothing, so 50 per thread are taken back.
    constexpr int kThreads = 6;
    constexpr int kRounds = 150;
    std::vector<std::vector<HBITMAP>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &made] {
            HMENU menu = BuildMenu({L"x", L"&Erase"});
            for (int i = 0; i < kRounds; ++i) {
                HBITMAP picture = SomeBitmap();
                made[static_cast<size_t>(t)].push_back(picture);
                // Every third round the item is missing, so the picture is taken back.
                AttachMenuPicture(menu, i % 3 == 0 ? 9u : 1u, picture);
            }
            DestroyMenu(menu);
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<HBITMAP> alive;
    for (const auto& list : made) {
        for (HBITMAP bitmap : list) {
            if (IsLiveBitmap(bitmap))
                alive.insert(bitmap);
        }
    }
    // The only bitmap still alive may be the one in the field; with the field empty none may be.
    if (MenuPicture()) {
        EXPECT_EQ(alive.size(), 1u);
        EXPECT_EQ(alive.count(MenuPicture()), 1u);
    } else {
        EXPECT_TRUE(alive.empty());
    }
}

TEST(CommandString, HelpTextAndTheOtherRequests)
{
    const std::wstring help = L"Erases selected objects and their content.";
    // Help text for commands 0 and 1 is cut to cchMax - 1 characters and terminated, the rest up
    // to cchMax zeroed, and cchMax 0 writes nothing: the 42-character erase text fits whole in 43,
    // loses its final period in 42 and keeps "Erases se" in 10. Wide verb and validate requests
    // succeed without writing; narrow ones, unknown types and command 2 are refused.
    const struct {
        const char* name;
        UINT_PTR id;
        UINT type;
        UINT cchMax;
        HRESULT result;
        const wchar_t* wide;  // expected wide text, or null
        const char* narrow;   // expected narrow text, or null; both null: buffer untouched
    } cases[] = {
        {"wide, room to spare", 0, GCS_HELPTEXTW, 100, S_OK, L"Erases selected objects and their content.", nullptr},
        {"wide, exactly the text and terminator", 0, GCS_HELPTEXTW, 43, S_OK, L"Erases selected objects and their content.", nullptr},
        {"wide, one short", 0, GCS_HELPTEXTW, 42, S_OK, L"Erases selected objects and their content", nullptr},
        {"wide, 10", 0, GCS_HELPTEXTW, 10, S_OK, L"Erases se", nullptr},
        {"wide, 1", 0, GCS_HELPTEXTW, 1, S_OK, L"", nullptr},
        {"wide, 0 writes nothing", 0, GCS_HELPTEXTW, 0, S_OK, nullptr, nullptr},
        {"narrow, 100", 0, GCS_HELPTEXTA, 100, S_OK, nullptr, "Erases selected objects and their content."},
        {"narrow, 10", 0, GCS_HELPTEXTA, 10, S_OK, nullptr, "Erases se"},
        {"narrow, 0 writes nothing", 0, GCS_HELPTEXTA, 0, S_OK, nullptr, nullptr},
        {"wide verb", 0, GCS_VERBW, 100, S_OK, nullptr, nullptr},
        {"wide validate", 0, GCS_VALIDATEW, 100, S_OK, nullptr, nullptr},
        {"narrow verb", 0, GCS_VERBA, 100, E_INVALIDARG, nullptr, nullptr},
        {"narrow validate", 0, GCS_VALIDATEA, 100, E_INVALIDARG, nullptr, nullptr},
        {"unknown type", 0, 3, 100, E_INVALIDARG, nullptr, nullptr},
        {"unknown type 7", 0, 7, 100, E_INVALIDARG, nullptr, nullptr},
        {"command 1, wide", 1, GCS_HELPTEXTW, 100, S_OK, L"Cleans the free space of selected drives.", nullptr},
        {"command 1, wide, 8", 1, GCS_HELPTEXTW, 8, S_OK, L"Cleans ", nullptr},
        {"command 1, narrow", 1, GCS_HELPTEXTA, 100, S_OK, nullptr, "Cleans the free space of selected drives."},
        {"command 1, wide 0 writes nothing", 1, GCS_HELPTEXTW, 0, S_OK, nullptr, nullptr},
        {"command 1, wide verb", 1, GCS_VERBW, 100, S_OK, nullptr, nullptr},
        {"command 1, narrow verb", 1, GCS_VERBA, 100, E_INVALIDARG, nullptr, nullptr},
        {"command 2", 2, GCS_HELPTEXTW, 100, E_INVALIDARG, nullptr, nullptr},
    };
    Handler handler;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer sits inside a larger one so that writes before or after it show.
        wchar_t guard[2 + 120];
        for (auto& ch : guard)
            ch = L'#';
        // The two '#' before the buffer catch writes ahead of it; those after cchMax catch writes
        // past it.
        wchar_t* buffer = guard + 2;
        // The interface takes CHAR*; for the wide requests the buffer holds wide characters.
        EXPECT_EQ(handler.menu->GetCommandString(c.id, c.type, nullptr, reinterpret_cast<CHAR*>(buffer), c.cchMax),
                  c.result);
        EXPECT_EQ(guard[0], L'#');
        EXPECT_EQ(guard[1], L'#');
        if (c.wide) {
            EXPECT_EQ(std::wstring(buffer), c.wide);
            for (UINT i = static_cast<UINT>(wcslen(c.wide)); i < c.cchMax; ++i)
                ASSERT_EQ(buffer[i], 0) << "rest of the buffer zero at " << i;
            EXPECT_EQ(buffer[c.cchMax], L'#');
        } else if (c.narrow) {
            const char* bytes = reinterpret_cast<const char*>(buffer);
            EXPECT_EQ(std::string(bytes), c.narrow);
            for (UINT i = static_cast<UINT>(strlen(c.narrow)); i < c.cchMax; ++i)
                ASSERT_EQ(bytes[i], 0) << "rest of the buffer zero at " << i;
            // On little-endian Windows each L'#' is the bytes '#' and 0, so byte cchMax is '#'
            // only for an even cchMax, as 10 and 100 are.
            EXPECT_EQ(bytes[c.cchMax], '#');
        } else {
            // With neither text expected, not one of the 120 characters may be touched.
            for (int i = 0; i < 120; ++i)
                ASSERT_EQ(buffer[i], L'#') << "buffer written at " << i;
        }
    }
}

// Each menu message is answered S_OK with nothing done: the WM_MENUCHAR result keeps its value and
// a null result pointer is accepted.
TEST(MenuMessages, AreAcceptedAndLeftAlone)
{
    Handler handler;
    EXPECT_EQ(handler.menu->HandleMenuMsg(WM_INITMENUPOPUP, 0, 0), S_OK);
    EXPECT_EQ(handler.menu->HandleMenuMsg(WM_DRAWITEM, 1, 2), S_OK);
    LRESULT result = 12345;
    EXPECT_EQ(handler.menu->HandleMenuMsg2(WM_MENUCHAR, 'e', 0, &result), S_OK);
    EXPECT_EQ(result, 12345);
    EXPECT_EQ(handler.menu->HandleMenuMsg2(WM_MEASUREITEM, 0, 0, nullptr), S_OK);
}

}  // namespace

namespace {

// The first menu of Windows 11 takes the item's text without accelerator marks.
TEST(MenuTextWithoutAccelerators, MarksGoAndDoubledMarksStandForOne)
{
    // A single mark is dropped, a doubled one stands for one "&", and a final mark goes, so
    // "&&&Erase" gives "&Erase"; capacity counts the terminator, so "Erase" fits in 6 but not 5,
    // and the empty text needs 1.
    const struct {
        const wchar_t* text;
        size_t capacity;
        bool fits;
        const wchar_t* expected;
    } rows[] = {
        {L"&Erase", 64, true, L"Erase"},
        {L"Save && E&xit", 64, true, L"Save & Exit"},
        {L"&&&Erase", 64, true, L"&Erase"},
        {L"Erase&", 64, true, L"Erase"},
        {L"&Erase", 6, true, L"Erase"},
        {L"&Erase", 5, false, nullptr},
        {L"", 1, true, L""},
        {L"", 0, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(row.text)) + " in " + std::to_string(row.capacity));
        wchar_t out[64];
        // Filled with '?' so any write at or past the capacity shows, on failed calls too.
        wmemset(out, L'?', 64);
        EXPECT_EQ(TextWithoutAccelerators(row.text, out, row.capacity), row.fits);
        if (row.fits)
            EXPECT_EQ(std::wstring(out), row.expected);
        for (size_t i = row.capacity; i < 64; ++i)
            ASSERT_EQ(out[i], L'?') << "written past the capacity at " << i;
    }
}

}  // namespace
