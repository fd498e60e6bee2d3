// ErasePath and EraseFolder over real folder trees: listing order, locked files and the
// folders above them, paths too long for the buffers, and the points where an abort bites.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "EngineTestSupport.h"
#include "EraseResultNames.h"
#include "FolderWalker.h"
#include "HeldOpen.h"

namespace {

using EraseFolderTest = EngineTest;

// The folder's entries as the file system lists them, "." and ".." left out.
std::vector<WIN32_FIND_DATAW> Listing(const std::wstring& folder)
{
    std::vector<WIN32_FIND_DATAW> out;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return out;
    do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            out.push_back(entry);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return out;
}

// The order in which the walk must erase files: a folder's files in listing order while it
// is listed, then each subfolder completely, in listing order.
void ExpectedOrder(const std::wstring& folder, std::vector<std::wstring>& out)
{
    std::vector<std::wstring> subfolders;
    for (const auto& entry : Listing(folder)) {
        std::wstring full = folder + L"\\" + entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            subfolders.push_back(full);
        else
            out.push_back(L"detail:" + full);
    }
    for (const auto& sub : subfolders)
        ExpectedOrder(sub, out);
}

TEST_F(EraseFolderTest, FilesDuringTheListingThenEachSubfolderCompletely)
{
    MakeFolder(L"top");
    for (const wchar_t* name : {L"top\\a", L"top\\b", L"top\\a\\deep", L"top\\b\\c"})
        MakeFolder(name);
    for (const wchar_t* name : {L"top\\f1", L"top\\f2", L"top\\a\\a1", L"top\\a\\a2", L"top\\a\\deep\\d1",
                                L"top\\b\\b1", L"top\\b\\c\\c1"})
        MakeFile(name);
    std::vector<std::wstring> expected;
    ExpectedOrder(Path(L"top"), expected);
    ASSERT_EQ(expected.size(), 7u);

    EXPECT_EQ(ErasePath(Path(L"top").c_str(), Control()), PathResult::OfFolder(FolderResult::Erased));
    EXPECT_EQ(view.Only(L"detail:"), expected);
    EXPECT_FALSE(Exists(Path(L"top")));
    EXPECT_TRUE(view.Only(L"ask:").empty());
}

TEST_F(EraseFolderTest, EmptyFolderIsRemoved)
{
    MakeFolder(L"empty");
    EXPECT_EQ(EraseFolder(Path(L"empty").c_str(), Control()), FolderResult::Erased);
    EXPECT_FALSE(Exists(Path(L"empty")));
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(EraseFolderTest, HiddenAndSystemFilesAreErasedToo)
{
    MakeFolder(L"h");
    MakeFile(L"h\\hidden");
    MakeFile(L"h\\system");
    SetFileAttributesW(Path(L"h\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(Path(L"h\\system").c_str(), FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(ErasePath(Path(L"h").c_str(), Control()), PathResult::OfFolder(FolderResult::Erased));
    EXPECT_FALSE(Exists(Path(L"h")));
}

TEST_F(EraseFolderTest, MissingPathIsReportedMissingAndTouchesNothing)
{
    EXPECT_EQ(ErasePath(Path(L"nothing here").c_str(), Control()), PathResult::Missing());
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(EraseFolderTest, FolderThatCannotBeListedGivesCannotList)
{
    // A file given as a folder: its pattern lists nothing.
    MakeFile(L"plain");
    EXPECT_EQ(EraseFolder(Path(L"plain").c_str(), Control()), FolderResult::CannotList);
    EXPECT_EQ(ReadText(Path(L"plain")), "content");
}

TEST_F(EraseFolderTest, LockedFileKeepsEveryFolderAboveIt)
{
    for (const wchar_t* name : {L"sel", L"sel\\x", L"sel\\x\\y", L"sel\\side"})
        MakeFolder(name);
    for (const wchar_t* name : {L"sel\\top.txt", L"sel\\x\\mid.txt", L"sel\\x\\y\\locked.txt",
                                L"sel\\x\\y\\free.txt", L"sel\\side\\s.txt"})
        MakeFile(name);
    HeldOpen held(Path(L"sel\\x\\y\\locked.txt"), HoldSharing::Read);
    ASSERT_TRUE(held.Holding());
    EXPECT_EQ(ErasePath(Path(L"sel").c_str(), Control()), PathResult::OfFolder(FolderResult::CannotRemove));

    EXPECT_EQ(ReadText(Path(L"sel\\x\\y\\locked.txt")), "content");
    for (const wchar_t* gone : {L"sel\\top.txt", L"sel\\x\\mid.txt", L"sel\\x\\y\\free.txt", L"sel\\side"})
        EXPECT_FALSE(Exists(Path(gone))) << gone;
    for (const wchar_t* kept : {L"sel", L"sel\\x", L"sel\\x\\y"})
        EXPECT_TRUE(Exists(Path(kept))) << kept;
}

// Builds a folder whose path has exactly length characters, through the long-path prefix.
std::wstring FolderOfLength(const std::wstring& base, size_t length)
{
    std::wstring path = base;
    while (path.size() < length) {
        size_t part = std::min<size_t>(length - path.size() - 1, 60);
        if (part == 0) {  // one character left: lengthen the last component instead
            path += L"z";
            continue;
        }
        path += L"\\" + std::wstring(part, L'p');
    }
    // Create each level (the last may have been lengthened after it was formed).
    for (size_t i = base.size() + 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == L'\\')
            CreateDirectoryW((L"\\\\?\\" + path.substr(0, i)).c_str(), nullptr);
    return path;
}

TEST_F(EraseFolderTest, TreeDeeperThanThePathBuffersIsErasedCompletely)
{
    // The selected folder fits the 259 characters of a selection; below it the walk reaches
    // everything through the folders it holds, however long the paths grow.
    std::wstring folder = FolderOfLength(work, 200);
    ASSERT_EQ(folder.size(), 200u);
    std::wstring deep = FolderOfLength(folder, 420);
    ASSERT_EQ(deep.size(), 420u);
    const std::wstring files[] = {
        folder + L"\\" + std::wstring(58, L'f'),   // 259 characters: fitted before too
        folder + L"\\" + std::wstring(59, L'g'),   // 260
        deep + L"\\" + std::wstring(40, L'h'),     // 461
    };
    for (const auto& file : files)
        ASSERT_TRUE(WriteText(L"\\\\?\\" + file, "deep"));

    EXPECT_EQ(ErasePath(folder.c_str(), Control()), PathResult::OfFolder(FolderResult::Erased));
    EXPECT_FALSE(Exists(L"\\\\?\\" + folder));
    std::vector<std::wstring> shown = view.Only(L"detail:");
    for (const auto& file : files)
        EXPECT_NE(std::find(shown.begin(), shown.end(), L"detail:" + file), shown.end()) << file.size();
}

TEST_F(EraseFolderTest, SelectedPathKeepsTheSelectionLimit)
{
    // 258 characters: a folder whose old search pattern would not have fitted is erased now.
    std::wstring folder = FolderOfLength(work, 258);
    ASSERT_EQ(folder.size(), 258u);
    ASSERT_TRUE(WriteText(L"\\\\?\\" + folder + L"\\x", "inside"));
    EXPECT_EQ(EraseFolder(folder.c_str(), Control()), FolderResult::Erased);
    EXPECT_FALSE(Exists(L"\\\\?\\" + folder));

    // 260 characters cannot be a selected path: refused, nothing touched.
    MakeFolder(std::wstring(10, L'o'));
    std::wstring other = FolderOfLength(work + L"\\" + std::wstring(10, L'o'), 250);
    std::wstring tooLong = other + L"\\" + std::wstring(9, L't');
    ASSERT_EQ(tooLong.size(), 260u);
    ASSERT_TRUE(WriteText(L"\\\\?\\" + tooLong, "too long"));
    EXPECT_EQ(ErasePath(tooLong.c_str(), Control()), PathResult::Missing());
    EXPECT_EQ(EraseFolder(other.c_str(), Control()), FolderResult::Erased);  // its parent is still fine to erase
}

TEST_F(EraseFolderTest, AbortDuringAFileFinishesItAndHandlesNoFurtherEntry)
{
    MakeFolder(L"sel");
    MakeFolder(L"sel\\sub");
    MakeFile(L"sel\\sub\\inner");
    for (const wchar_t* name : {L"sel\\one", L"sel\\two", L"sel\\three"})
        MakeFile(name);
    std::vector<std::wstring> order;
    ExpectedOrder(Path(L"sel"), order);
    const std::wstring first = order.front().substr(7);  // the first file of the listing
    view.onDetail = [&](const wchar_t* text) {
        if (first == text)
            Control().Abort();
    };
    EXPECT_EQ(EraseFolder(Path(L"sel").c_str(), Control()), FolderResult::CannotRemove);
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(view.Only(L"detail:").size(), 1u);
    EXPECT_EQ(ReadText(Path(L"sel\\sub\\inner")), "content");  // subfolders are not entered
    EXPECT_EQ(Listing(Path(L"sel")).size(), 3u);
}

TEST_F(EraseFolderTest, AbortDeepInTheTreeStillVisitsWaitingSubfoldersButEmptiesNone)
{
    // sel holds the folders p and q; p holds two folders, each with one file.
    for (const wchar_t* name : {L"sel", L"sel\\p", L"sel\\q", L"sel\\p\\k1", L"sel\\p\\k2"})
        MakeFolder(name);
    for (const wchar_t* name : {L"sel\\p\\k1\\x", L"sel\\p\\k2\\x", L"sel\\q\\x"})
        MakeFile(name);
    std::vector<std::wstring> order;
    ExpectedOrder(Path(L"sel"), order);
    const std::wstring first = order.front().substr(7);
    const std::wstring firstFolder = first.substr(0, first.find_last_of(L'\\'));
    view.onDetail = [&](const wchar_t* text) {
        if (first == text)
            Control().Abort();
    };
    EXPECT_EQ(EraseFolder(Path(L"sel").c_str(), Control()), FolderResult::CannotRemove);
    // The file in progress is finished and its folder, now empty, removed; the other
    // folders waiting in the lists are listed but nothing in them is handled.
    EXPECT_EQ(view.Only(L"detail:"), std::vector<std::wstring>{L"detail:" + first});
    EXPECT_FALSE(Exists(firstFolder));
    EXPECT_EQ(order.size(), 3u);
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_EQ(ReadText(order[i].substr(7)), "content") << order[i];
    EXPECT_TRUE(Exists(Path(L"sel\\p")));
    EXPECT_TRUE(Exists(Path(L"sel")));
}

TEST_F(EraseFolderTest, AbortSetBeforeTheWalkStillTriesToRemoveTheFolder)
{
    MakeFolder(L"empty");
    MakeFolder(L"full");
    MakeFile(L"full\\f");
    Control().Abort();
    EXPECT_EQ(EraseFolder(Path(L"empty").c_str(), Control()), FolderResult::Erased);
    EXPECT_EQ(EraseFolder(Path(L"full").c_str(), Control()), FolderResult::CannotRemove);
    EXPECT_EQ(ReadText(Path(L"full\\f")), "content");
}

TEST_F(EraseFolderTest, NamesEndingInADotOrASpaceAreErasedAsThemselves)
{
    // Win32's path rules cut such endings and would reach the neighbour without them; only the
    // long-path form makes and reads these names here.
    const struct {
        const wchar_t* name;
        const wchar_t* neighbour;
        bool folder;
    } cases[] = {
        {L"report.", L"report", false}, {L"report ", L"report", false}, {L"notes..", L"notes", false},
        {L"data.", L"data", true},       {L"data ", L"data", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
        const std::wstring item = L"\\\\?\\" + Path(c.name);
        const std::wstring neighbour = Path(c.neighbour);
        const std::wstring kept = c.folder ? neighbour + L"\\kept.txt" : neighbour;
        if (c.folder) {
            ASSERT_TRUE(CreateDirectoryW(neighbour.c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryW(item.c_str(), nullptr));
            ASSERT_TRUE(WriteText(item + L"\\inner.txt", "chosen"));
            ASSERT_TRUE(CreateDirectoryW((item + L"\\deeper.").c_str(), nullptr));
            ASSERT_TRUE(WriteText(item + L"\\deeper.\\inner .txt ", "chosen"));
        } else {
            ASSERT_TRUE(WriteText(item, "chosen"));
        }
        ASSERT_TRUE(WriteText(kept, "neighbour"));

        EXPECT_EQ(ErasePath(Path(c.name).c_str(), Control()),
                  c.folder ? PathResult::OfFolder(FolderResult::Erased) : PathResult::OfFile(FileResult::Erased));
        EXPECT_FALSE(Exists(item));
        EXPECT_EQ(ReadText(kept), "neighbour");
        RemoveTree(neighbour);
    }
}

TEST_F(EraseFolderTest, HardLinkedFileLosesOnlyItsNameWhileAnotherNameRemains)
{
    // One name outside the selection: its data is that file's too and stays as it was.
    MakeFolder(L"store");
    MakeFolder(L"sel");
    const std::vector<uint8_t> shared = Pattern(3000);
    ASSERT_TRUE(WriteBytes(Path(L"store\\shared.bin"), shared));
    ASSERT_TRUE(CreateHardLinkW(Path(L"sel\\linked.bin").c_str(), Path(L"store\\shared.bin").c_str(), nullptr));
    EXPECT_EQ(ErasePath(Path(L"sel").c_str(), Control()), PathResult::OfFolder(FolderResult::Erased));
    EXPECT_FALSE(Exists(Path(L"sel")));
    EXPECT_EQ(ReadBytes(Path(L"store\\shared.bin")), shared);
    EXPECT_TRUE(hooks.passes.empty());

    // Both names inside: the first reached goes as a name, the last is erased as a file.
    MakeFolder(L"both");
    ASSERT_TRUE(WriteBytes(Path(L"both\\one.bin"), shared));
    ASSERT_TRUE(CreateHardLinkW(Path(L"both\\two.bin").c_str(), Path(L"both\\one.bin").c_str(), nullptr));
    std::vector<uint8_t> seen;
    hooks.onPass = [&](const wchar_t* path, unsigned) { seen = ReadBytes(path); };
    EXPECT_EQ(ErasePath(Path(L"both").c_str(), Control()), PathResult::OfFolder(FolderResult::Erased));
    EXPECT_FALSE(Exists(Path(L"both")));
    EXPECT_EQ(hooks.passes, (std::vector<unsigned>{1, 2, 3}));  // one file of 3000 bytes, automatic
    EXPECT_EQ(seen.size(), shared.size());
    EXPECT_NE(seen, shared);
}

// The names of the folders in folder, listed through a handle that shares everything (the
// walk holds these folders while it runs; FindFirstFileW does not share deletion).
std::vector<std::wstring> SubfolderNames(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    HANDLE handle = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return names;
    alignas(8) unsigned char buffer[16384];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(handle, kind, buffer, sizeof buffer)) {
        kind = FileIdBothDirectoryInfo;
        for (unsigned char* at = buffer;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if ((entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
                names.push_back(name);
            if (!entry->NextEntryOffset)
                break;
            at += entry->NextEntryOffset;
        }
    }
    CloseHandle(handle);
    return names;
}

TEST_F(EraseFolderTest, FolderThatGetsNewContentBeforeItsRemovalKeepsItUnderItsOwnName)
{
    // Another program writes a file into a folder the walk has just emptied, after the folder
    // was marked for deletion and before the mark's handle closes. Wine lets the file be made
    // and then cannot remove the folder (Windows refuses to make a file in a folder whose
    // deletion is pending). The folder stays with the new file, and under the name it had: a
    // name of scrubbed letters would hide where the user's file went.
    const struct {
        const char* name;
        const wchar_t* folder;  // the one that gets the file, relative to the work folder
        const wchar_t* parent;
    } cases[] = {
        {"a subfolder", L"sel\\inner", L"sel"},
        {"the selected folder", L"sel", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFolder(L"sel");
        MakeFolder(L"sel\\inner");
        MakeFile(L"sel\\inner\\x.txt");
        MakeFile(L"sel\\y.txt");
        const std::wstring parent = *c.parent ? Path(c.parent) : work;
        hooks.onFolderMarked = [&](const wchar_t* path) {
            if (Path(c.folder) != path)
                return;
            // The folder may have a scrubbed name now: the only folder in its parent.
            for (const auto& name : SubfolderNames(parent))
                EXPECT_TRUE(WriteText(parent + L"\\" + name + L"\\new.txt", "arrived"));
        };
        EXPECT_EQ(ErasePath(Path(L"sel").c_str(), Control()), PathResult::OfFolder(FolderResult::CannotRemove));
        hooks.onFolderMarked = nullptr;

        EXPECT_EQ(ReadText(Path(c.folder) + L"\\new.txt"), "arrived");
        std::vector<std::wstring> names;
        for (const auto& entry : Listing(parent))
            names.push_back(entry.cFileName);
        EXPECT_EQ(names, std::vector<std::wstring>{*c.parent ? L"inner" : L"sel"});
        EXPECT_FALSE(Exists(Path(L"sel\\y.txt")));
        EXPECT_FALSE(Exists(Path(L"sel\\inner\\x.txt")));
        RemoveTree(Path(L"sel"));
    }
}

// What one open of the engine asked for, and the object it opened.
struct RecordedOpen {
    ACCESS_MASK access;
    ULONG share;
    int64_t id;
};

// The file system's number of the object behind handle; -1 when the handle is no file's.
int64_t IdOf(HANDLE handle)
{
    IO_STATUS_BLOCK io;
    FILE_INTERNAL_INFORMATION internal;
    if (!NT_SUCCESS(NtQueryInformationFile(handle, &io, &internal, sizeof internal, FileInternalInformation)))
        return -1;
    return internal.IndexNumber.QuadPart;
}

TEST_F(EraseFolderTest, NoHandleOnAFolderHoldsDeleteWhileSomethingIsRenamedInsideIt)
{
    // Wine does not check this; Windows does. A rename first opens the folder it renames into
    // for writing, sharing reading and writing but not deletion (the I/O manager's open of the
    // target's parent, "Set File Information Processing" in the file-system driver docs).
    // MS-FSA 2.1.5.1.2.2 checks that open against every open of the folder: it fails with
    // STATUS_SHARING_VIOLATION against one that holds DELETE, however that one shares (the
    // SMB2 conformance tests smb2.rename.share_delete_and_delete_access and
    // no_share_delete_but_delete_access), and against one holding data access that does not
    // share reading and writing (no_share_delete_no_delete_access).
    for (const wchar_t* name : {L"sel", L"sel\\sub", L"sel\\sub\\deeper", L"sel\\side"})
        MakeFolder(name);
    for (const wchar_t* name : {L"sel\\f1.txt", L"sel\\sub\\f2.txt", L"sel\\sub\\deeper\\f3.txt"})
        MakeFile(name);
    std::map<HANDLE, RecordedOpen> opens;  // the latest open of each handle value
    std::vector<std::string> conflicts;
    int renames = 0;
    hooks.onOpened = [&](HANDLE handle, ACCESS_MASK access, ULONG share) {
        opens[handle] = RecordedOpen{access, share, IdOf(handle)};
    };
    hooks.onRenaming = [&](HANDLE item, HANDLE folder) {
        ++renames;
        const int64_t folderId = IdOf(folder);
        ASSERT_NE(folderId, -1);
        for (const auto& open : opens) {
            // A handle value that was closed and not reused, or reused for no file, is skipped.
            if (open.first == item || open.second.id != folderId || IdOf(open.first) != folderId)
                continue;
            const bool dataAccess =
                (open.second.access & (FILE_READ_DATA | FILE_EXECUTE | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
            const bool sharesReadWrite = (open.second.share & (FILE_SHARE_READ | FILE_SHARE_WRITE)) ==
                                         static_cast<ULONG>(FILE_SHARE_READ | FILE_SHARE_WRITE);
            if ((open.second.access & DELETE) || (dataAccess && !sharesReadWrite))
                conflicts.push_back("access 0x" + ::testing::PrintToString(open.second.access) + " share " +
                                    std::to_string(open.second.share));
        }
    };
    EXPECT_EQ(ErasePath(Path(L"sel").c_str(), Control()), PathResult::OfFolder(FolderResult::Erased));
    hooks.onOpened = nullptr;
    hooks.onRenaming = nullptr;
    EXPECT_FALSE(Exists(Path(L"sel")));
    // Three files, each scrubbed and renamed to the fixed name, and four folders scrubbed.
    EXPECT_GE(renames, 10);
    EXPECT_TRUE(conflicts.empty()) << conflicts.size() << " conflicting holds, the first: " << conflicts.front();
}

// The walk's levels, counted through the walker's seam.
struct LevelCount {
    size_t taken = 0;
    size_t givenBack = 0;
};
LevelCount g_levels;

// Every level the walk takes is given back, whichever way the walk leaves it: removed, kept
// because something below it stays, never entered (another program holds it sharing nothing),
// or left after an abort.
TEST_F(EraseFolderTest, EveryLevelTheWalkTakesIsGivenBack)
{
    const struct {
        const char* what;
        bool held;
        bool abort;
    } cases[] = {{"erased whole", false, false}, {"a subfolder held", true, false}, {"aborted", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const wchar_t* name : {L"sel", L"sel\\a", L"sel\\a\\b", L"sel\\held", L"sel\\held\\c"})
            MakeFolder(name);
        for (const wchar_t* name : {L"sel\\one", L"sel\\a\\two", L"sel\\a\\b\\three", L"sel\\held\\c\\four"})
            MakeFile(name);
        std::unique_ptr<HeldOpen> holder;
        if (c.held) {
            holder = std::make_unique<HeldOpen>(Path(L"sel\\held"), HoldSharing::None);
            ASSERT_TRUE(holder->Holding());
        }
        view.onDetail = [&](const wchar_t*) {
            if (c.abort)
                Control().Abort();
        };
        const WalkerSystem saved = g_walkerSystem;
        g_levels = LevelCount{};
        g_walkerSystem.allocateLevel = [](size_t bytes, size_t) {
            ++g_levels.taken;
            return std::malloc(bytes);
        };
        g_walkerSystem.freeLevel = [](void* memory) {
            ++g_levels.givenBack;
            std::free(memory);
        };
        const PathResult result = ErasePath(Path(L"sel").c_str(), Control());
        g_walkerSystem = saved;
        holder.reset();
        view.onDetail = nullptr;
        StartRun();

        EXPECT_EQ(result.Erased(), !c.held && !c.abort) << Describe(result);
        if (c.held)
            EXPECT_EQ(ReadText(Path(L"sel\\held\\c\\four")), "content") << "the held folder was entered";
        EXPECT_GE(g_levels.taken, c.abort ? 1u : 3u);
        EXPECT_EQ(g_levels.givenBack, g_levels.taken);
        RemoveTree(Path(L"sel"));
    }
}

TEST(SubfolderList, KeepsEachNameAndWhatTheListingSaidInOrderAndClearsEveryNode)
{
    SubfolderList list;
    const wchar_t listing[] = L"a" L"bb. ";  // names inside a listing's buffer, not terminated
    EXPECT_TRUE(list.Append(ListedEntry{listing, 1, {11, FILE_ATTRIBUTE_DIRECTORY, 0}}));
    EXPECT_TRUE(list.Append(ListedEntry{listing + 1, 4, {12, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0}}));
    ASSERT_NE(list.head, nullptr);
    EXPECT_STREQ(list.head->name.get(), L"a");
    EXPECT_STREQ(list.tail->name.get(), L"bb. ");
    EXPECT_EQ(list.tail->nameLength, 4u);
    EXPECT_EQ(list.head->identity.id, 11u);
    EXPECT_EQ(list.tail->identity.attributes, static_cast<uint32_t>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(list.head->next, list.tail);
    EXPECT_EQ(list.tail->next, nullptr);
    list.Clear();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
}

}  // namespace
