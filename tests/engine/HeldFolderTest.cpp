// The held-folder operations on their own: renames to short names, reopened handles and the
// path Wine acts on, with the Linux side of tests/engine/with-unix-fixtures.sh moving folders between
// two calls, as another Linux process could at any moment.
#include <windows.h>

#include <winternl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineTestSupport.h"
#include "EraseResultNames.h"
#include "FolderWalker.h"
#include "HeldFolder.h"
#include "NameScrub.h"
#include "UnixFixtures.h"

namespace {

// An entry looked up in its folder and opened the way the walk opens it.
struct HeldEntry {
    UniqueHandle folder;
    wchar_t name[MAX_PATH];
    ListedEntry entry;
    HeldItem item;
};

bool Hold(const std::wstring& folder, const std::wstring& name, HeldEntry& out,
          ACCESS_MASK access = FILE_READ_ATTRIBUTES)
{
    return OpenFolderByPath((L"\\??\\" + folder).c_str(), out.folder) &&
           FindEntry(out.folder.get(), name.c_str(), name.size(), out.name, MAX_PATH, out.entry) &&
           OpenListed(out.folder.get(), out.entry.name, out.entry.nameLength, out.entry.identity, access, out.item);
}

using NameScrubTest = FixtureTest;

TEST_F(NameScrubTest, ShortNamesOfFilesAndFoldersAreWrittenOver)
{
    // The shortest renames hand the system the fewest bytes: the structure they travel in
    // must still be whole, or the rename is refused and the name stays.
    for (size_t length : {1, 2, 3}) {
        for (bool folder : {false, true}) {
            const std::wstring name(length, L'a');
            SCOPED_TRACE(::testing::Message() << (folder ? "folder " : "file ") << length);
            if (folder)
                ASSERT_TRUE(CreateDirectoryW(Path(name).c_str(), nullptr));
            else
                ASSERT_TRUE(WriteText(Path(name), "chosen"));
            {
                HeldEntry held;
                ASSERT_TRUE(Hold(work, name, held, FILE_READ_ATTRIBUTES | DELETE));
                ScrubbedName scrubbed;
                ScrubName(held.item.handle.get(), held.folder.get(), length, scrubbed);
                EXPECT_EQ(std::wstring(scrubbed.text, scrubbed.length), std::wstring(length, L'Z'));
            }
            EXPECT_FALSE(Exists(Path(name)));
            EXPECT_TRUE(Exists(Path(std::wstring(length, L'Z'))));
            RemoveTree(Path(std::wstring(length, L'Z')));
            RemoveTree(Path(name));
        }
    }
}

using HeldResultTest = FixtureTest;

// A refusal says why: the system's own answer where it was asked, the engine's reason where it
// did not ask or did not keep what the system gave.
TEST_F(HeldResultTest, EachRefusalSaysWhy)
{
    ASSERT_TRUE(WriteText(Path(L"f.txt"), "f"));
    ASSERT_TRUE(WriteText(Path(L"g.txt"), "g"));
    UniqueHandle folder;
    ASSERT_TRUE(OpenFolderByPath((L"\\??\\" + work).c_str(), folder));
    wchar_t name[MAX_PATH];
    ListedEntry f{}, g{};
    ASSERT_TRUE(FindEntry(folder.get(), L"f.txt", 5, name, MAX_PATH, f));
    ASSERT_TRUE(FindEntry(folder.get(), L"g.txt", 5, name, MAX_PATH, g));
    ASSERT_NE(f.identity.id, g.identity.id);
    HeldItem item;
    UniqueHandle opened;
    constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
    const struct {
        const char* what;
        HeldResult result;
        HeldRefusal refusal;
        NTSTATUS status;
    } cases[] = {
        {"a name not listed", FindEntry(folder.get(), L"h.txt", 5, name, MAX_PATH, f), HeldRefusal::NotListed, 0},
        {"a name longer than its copy", FindEntry(folder.get(), L"f.txt", 5, name, 5, f), HeldRefusal::NameTooLong, 0},
        {"an open of a name not there", OpenListed(folder.get(), L"h.txt", 5, f.identity, FILE_READ_ATTRIBUTES, item),
         HeldRefusal::System, kNameNotFound},
        {"another item under the listed name",
         OpenListed(folder.get(), L"f.txt", 5, g.identity, FILE_READ_ATTRIBUTES, item), HeldRefusal::NotListedItem, 0},
        {"a folder path not there", OpenFolderByPath((L"\\??\\" + work + L"\\h").c_str(), opened),
         HeldRefusal::System, kNameNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.result);
        EXPECT_EQ(c.result.refusal, c.refusal);
        EXPECT_EQ(c.result.status, c.status) << std::hex << c.result.status;
    }
    EXPECT_FALSE(item.handle) << "an item refused is not kept";
    EXPECT_TRUE(OpenListed(folder.get(), L"f.txt", 5, f.identity, FILE_READ_ATTRIBUTES, item));
}

// Two folders side by side under the fixture folder, sel (where the engine works) and outside,
// holding the same names with other contents. Swap() moves sel away and outside into its place
// on the Linux side, where no share mode of Wine's stops it: every path Wine recorded for what
// it opened in sel then leads into the outside folder.
class FolderSwapTest : public FixtureTest {
protected:
    void SetUp() override
    {
        FixtureTest::SetUp();
        if (HasFatalFailure())
            return;
        SetUpFolders();
    }

    void SetUpFolders()
    {
        static int counter = 0;
        relative = "links/held" + std::to_string(++counter);
        base = FixturePath(std::wstring(relative.begin(), relative.end()));
        ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
        for (const char* side : {"sel", "outside"}) {
            const std::wstring folder = base + L"\\" + std::wstring(side, side + std::strlen(side));
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryW((folder + L"\\d").c_str(), nullptr));
            ASSERT_TRUE(WriteText(folder + L"\\f.bin", side));
        }
        // Only the selected d holds something: an outside d that is empty could be removed.
        ASSERT_TRUE(WriteText(base + L"\\sel\\d\\g.bin", "sel"));
        sel = base + L"\\sel";
    }

    void TearDownFolders() { RemoveTree(base); }

    bool Swap()
    {
        return FixtureRequest("move " + relative + "/sel " + relative + "/sel.away") &&
               FixtureRequest("move " + relative + "/outside " + relative + "/sel");
    }

    // After Swap(): the outside folder, now under sel's name, as it was made.
    bool OutsideIntact() const
    {
        return ReadText(sel + L"\\f.bin") == "outside" && Exists(sel + L"\\d") && !Exists(sel + L"\\d\\g.bin");
    }

    std::string relative;
    std::wstring base, sel;
};

uint64_t NumberOf(HANDLE item)
{
    IO_STATUS_BLOCK io;
    FILE_INTERNAL_INFORMATION internal;
    if (!NT_SUCCESS(NtQueryInformationFile(item, &io, &internal, sizeof internal, FileInternalInformation)))
        return 0;
    return static_cast<uint64_t>(internal.IndexNumber.QuadPart);
}

TEST_F(FolderSwapTest, ReopenGivesBackTheHeldItemOrNothing)
{
    // A platform may resolve a reopen through the path it recorded at the first open: once the
    // folder is swapped, that path leads to the outside item of the same name.
    const struct {
        const wchar_t* name;
        ACCESS_MASK access;
    } cases[] = {
        {L"f.bin", FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES},  // the data handle
        {L"d", FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
        HeldEntry held;
        ASSERT_TRUE(Hold(sel, c.name, held));
        const uint64_t number = NumberOf(held.item.handle.get());
        const uint64_t folderNumber = NumberOf(held.folder.get());
        ASSERT_NE(number, 0u);
        UniqueHandle again;
        ASSERT_TRUE(Reopen(held.item.handle.get(), held.entry.identity, c.access, again));
        EXPECT_EQ(NumberOf(again.get()), number);
        UniqueHandle listing;
        ASSERT_TRUE(ReopenFolder(held.folder.get(), FILE_LIST_DIRECTORY, listing));
        EXPECT_EQ(NumberOf(listing.get()), folderNumber);
        again.reset();
        listing.reset();

        ASSERT_TRUE(Swap());
        if (Reopen(held.item.handle.get(), held.entry.identity, c.access, again))
            EXPECT_EQ(NumberOf(again.get()), number) << "reopened the outside item";
        if (ReopenFolder(held.folder.get(), FILE_LIST_DIRECTORY, listing))
            EXPECT_EQ(NumberOf(listing.get()), folderNumber) << "reopened the outside folder";
        again.reset();
        listing.reset();
        held = HeldEntry{};
        EXPECT_EQ(ReadText(sel + L"\\f.bin"), "outside");
        TearDownFolders();
        SetUpFolders();
    }
}

TEST_F(FolderSwapTest, RenameAndDeletionMarkAfterTheSwapLeaveTheOutsideItemAlone)
{
    // Wine renames and deletes through the path it recorded at the open, not through the
    // handle: after the swap that path names the outside item.
    for (const wchar_t* name : {L"f.bin", L"d"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
        for (bool rename : {true, false}) {
            HeldEntry held;
            // Opened as the walk opens what it is about to rename or delete: a folder asks for
            // DELETE only then, a file always has it.
            ASSERT_TRUE(Hold(sel, name, held, FILE_READ_ATTRIBUTES | DELETE));
            ASSERT_TRUE(held.item.canDelete);
            ASSERT_TRUE(Swap());
            // Refused before the system is asked: the paths it would act on lead elsewhere now.
            const HeldResult result = rename ? RenameInside(held.item.handle.get(), held.folder.get(), L"renamed")
                                             : MarkForDeletion(held.item.handle.get());
            EXPECT_EQ(result.refusal, HeldRefusal::PathMoved);
            EXPECT_EQ(result.status, 0);
            held = HeldEntry{};
            EXPECT_TRUE(OutsideIntact()) << (rename ? "rename" : "deletion mark");
            EXPECT_FALSE(Exists(sel + L"\\renamed"));
            EXPECT_TRUE(Exists(base + L"\\sel.away\\" + name));
            TearDownFolders();
            SetUpFolders();
        }
    }
}

TEST_F(FolderSwapTest, SwapDuringTheEraseLeavesTheOutsideItemOfTheSameNameAlone)
{
    // The swap comes while the selected file is overwritten, or once the selected folder's
    // file has been; held means that another program held the item without sharing its
    // deletion until then, so that deletion is asked for again through a reopened handle.
    const struct {
        const wchar_t* name;
        bool folder;
        bool held;
        PathResult result;
    } cases[] = {
        {L"f.bin", false, false, PathResult::OfFile(FileResult::CannotDelete)},
        {L"f.bin", false, true, PathResult::OfFile(FileResult::CannotDelete)},
        {L"d", true, false, PathResult::OfFolder(FolderResult::CannotRemove)},
        {L"d", true, true, PathResult::OfFolder(FolderResult::CannotRemove)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.folder ? "folder" : "file") << (c.held ? ", held" : ""));
        const std::wstring item = sel + L"\\" + c.name;
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.held) {
            holder = CreateFileW(item.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        bool swapped = false;
        auto swap = [&] {
            if (swapped)
                return;
            if (holder != INVALID_HANDLE_VALUE)
                CloseHandle(holder);
            holder = INVALID_HANDLE_VALUE;
            swapped = Swap();
        };
        hooks.onBlock = [&](uint64_t, uint32_t) { swap(); };
        EXPECT_EQ(ErasePath(item.c_str(), Control()), c.result);
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        ASSERT_TRUE(swapped);
        EXPECT_TRUE(OutsideIntact());
        // Its name stays where it was: reported as not erased, never scrubbed away unseen.
        EXPECT_TRUE(Exists(base + L"\\sel.away\\" + c.name));
        hooks.onBlock = nullptr;
        TearDownFolders();
        SetUpFolders();
    }
}

}  // namespace
