// Drive roots and links, on fixtures that tests/engine/with-unix-fixtures.sh makes on the Unix side:
// the drive letters Q: and R: mapped to scratch folders, and Unix symbolic links pointing
// out of the folders that are selected.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>

#include "EngineTestSupport.h"
#include "EraseResultNames.h"
#include "EraseJob.h"
#include "FolderWalker.h"
#include "TestEnvironment.h"
#include "UnixFixtures.h"

namespace {

const std::wstring kQuestionQ = L"ask:You have chosen to erase entire drive Q:\\\nAre you sure you want to continue?|Nimbrel Obliva";
const std::wstring kQuestionR = L"ask:You have chosen to erase entire drive R:\\\nAre you sure you want to continue?|Nimbrel Obliva";

class DriveRootTest : public FixtureTest {
protected:
    void SetUp() override
    {
        // A drive answered Yes has its free space filled: only a small disk of its own will do.
        const std::wstring missing = Environment(L"NIMBREL_FIXTURE_DRIVES_MISSING");
        if (!missing.empty())
            GTEST_SKIP() << "no small disks for the drive letters: " << std::string(missing.begin(), missing.end());
        FixtureTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const wchar_t* drive : {L"Q:", L"R:"}) {
            std::wstring root = drive;
            ASSERT_TRUE(Exists(root + L"\\")) << "drive " << ::testing::PrintToString(root) << " is not mapped";
            ASSERT_TRUE(WriteText(root + L"\\top.txt", "drive file"));
            ASSERT_TRUE(CreateDirectoryW((root + L"\\folder").c_str(), nullptr));
            ASSERT_TRUE(WriteText(root + L"\\folder\\inner.txt", "drive file"));
        }
    }
    void TearDown() override
    {
        for (const wchar_t* drive : {L"Q:", L"R:"}) {
            RemoveTree(std::wstring(drive) + L"\\folder");
            RemoveTree(std::wstring(drive) + L"\\top.txt");
        }
        FixtureTest::TearDown();
    }

    static bool DriveUntouched(const wchar_t* drive)
    {
        std::wstring root = drive;
        return ReadText(root + L"\\top.txt") == "drive file" && ReadText(root + L"\\folder\\inner.txt") == "drive file";
    }
    static bool DriveEmptied(const wchar_t* drive)
    {
        std::wstring root = drive;
        return Exists(root + L"\\") && !Exists(root + L"\\top.txt") && !Exists(root + L"\\folder");
    }
};

TEST_F(DriveRootTest, AnsweredYesErasesEverythingOnItButCannotRemoveTheRoot)
{
    view.answers = {IDYES};
    EXPECT_EQ(ErasePath(L"Q:\\", Control()), PathResult::OfDrive(FolderResult::CannotRemove));
    ASSERT_GE(view.calls.size(), 3u);
    EXPECT_EQ(std::vector<std::wstring>(view.calls.begin(), view.calls.begin() + 3),
              (std::vector<std::wstring>{L"hide", kQuestionQ, L"show"}));
    // Entries of a root have the form Q:\name.
    std::vector<std::wstring> details = view.Only(L"detail:");
    EXPECT_NE(std::find(details.begin(), details.end(), L"detail:Q:\\top.txt"), details.end());
    EXPECT_NE(std::find(details.begin(), details.end(), L"detail:Q:\\folder\\inner.txt"), details.end());
    EXPECT_TRUE(DriveEmptied(L"Q:"));
    EXPECT_FALSE(Control().Aborted());
}

TEST_F(DriveRootTest, AnythingButAnExplicitYesDeclinesTheDrive)
{
    const struct {
        const char* what;
        std::deque<int> answers;
    } cases[] = {{"No", {IDNO}}, {"no box shown", {}}, {"unexpected answer", {IDCANCEL}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view.calls.clear();
        view.answers = c.answers;
        StartRun();
        EXPECT_EQ(ErasePath(L"Q:\\", Control()), PathResult::OfDrive(FolderResult::DriveDeclined));
        EXPECT_EQ(view.calls, (std::vector<std::wstring>{L"hide", kQuestionQ, L"show"}));
        EXPECT_TRUE(Control().Aborted());
        EXPECT_TRUE(DriveUntouched(L"Q:"));
    }
}

TEST_F(DriveRootTest, EverySpellingOfARootIsAskedAboutAsTheDrive)
{
    // Whatever the spelling, the path resolves to the drive's root: the question names the
    // drive, No leaves it untouched, and the root is never walked as a plain folder.
    for (const wchar_t* spelling : {L"Q:", L"Q:\\.", L"Q:/", L"q:\\folder\\..", L"Q:\\\\"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(spelling)));
        view.calls.clear();
        view.answers = {IDNO};
        StartRun();
        EXPECT_EQ(ErasePath(spelling, Control()), PathResult::OfDrive(FolderResult::DriveDeclined));
        EXPECT_EQ(view.calls, (std::vector<std::wstring>{L"hide", kQuestionQ, L"show"}));
        EXPECT_TRUE(DriveUntouched(L"Q:"));
    }
    StartRun();
    view.calls.clear();
    view.answers = {IDYES};
    EXPECT_EQ(ErasePath(L"Q:", Control()), PathResult::OfDrive(FolderResult::CannotRemove));
    EXPECT_EQ(view.Only(L"ask:"), std::vector<std::wstring>{kQuestionQ});
    EXPECT_TRUE(DriveEmptied(L"Q:"));  // emptied, and the root itself still there
}

class DriveJobTest : public DriveRootTest {
protected:
    void SetUp() override
    {
        DriveRootTest::SetUp();
        if (IsSkipped())
            return;
        MakeFile(L"before");
        MakeFile(L"after");
        for (const std::wstring& path : {Path(L"before"), std::wstring(L"Q:\\"), std::wstring(L"R:\\"), Path(L"after")})
            ASSERT_TRUE(Append(Run().selection, path.c_str()));
    }
    std::vector<std::wstring> Asked() const { return view.Only(L"ask:"); }
    size_t IndexOf(const std::wstring& call) const
    {
        return std::find(view.calls.begin(), view.calls.end(), call) - view.calls.begin();
    }
};

TEST_F(DriveJobTest, TwoDrivesAnsweredYesAreAskedInTurnAndCountAsNotErased)
{
    view.answers = {IDYES, IDYES};
    RunEraseJobToItsEnd();
    EXPECT_EQ(Asked(), (std::vector<std::wstring>{kQuestionQ, kQuestionR}));
    // The second drive is asked about only after the first has been erased.
    EXPECT_LT(IndexOf(L"detail:Q:\\top.txt"), IndexOf(kQuestionR));
    EXPECT_LT(IndexOf(kQuestionR), IndexOf(L"detail:R:\\top.txt"));
    EXPECT_TRUE(DriveEmptied(L"Q:"));
    EXPECT_TRUE(DriveEmptied(L"R:"));
    const std::wstring del = L"notify:" + std::to_wstring(SHCNE_DELETE) + L":";
    EXPECT_EQ(view.Only(L"notify:"), (std::vector<std::wstring>{del + Path(L"before"), del + Path(L"after")}));
    EXPECT_EQ(view.Only(L"status:"), std::vector<std::wstring>{L"status:Erasing completed."});
    EXPECT_EQ(view.Only(L"sound:SystemExclamation").size(), 1u);
    EXPECT_EQ(Run().selection.count, 0);
}

TEST_F(DriveJobTest, FirstDriveDeclinedSkipsEverythingAfterItWithoutAskingAgain)
{
    view.answers = {IDNO};
    RunEraseJobToItsEnd();
    EXPECT_EQ(Asked(), std::vector<std::wstring>{kQuestionQ});
    EXPECT_FALSE(Exists(Path(L"before")));
    EXPECT_TRUE(DriveUntouched(L"Q:"));
    EXPECT_TRUE(DriveUntouched(L"R:"));
    EXPECT_EQ(ReadText(Path(L"after")), "content");
    const std::vector<std::wstring> ending = {L"status:Erasing has been aborted.", L"detail:",
                                              L"cancel:Close finished=0", L"sound:SystemExclamation finished=1"};
    ASSERT_GE(view.calls.size(), ending.size());
    EXPECT_EQ(std::vector<std::wstring>(view.calls.end() - ending.size(), view.calls.end()), ending);
    EXPECT_EQ(Run().selection.count, 0);
    EXPECT_EQ(Run().selection.head.get(), nullptr);
}

// Links out of the selection: their targets must come through unchanged.
class LinkTest : public FixtureTest {};

TEST_F(LinkTest, FolderLinksInsideASelectedFolderAreNotEnteredAndTheirTargetsStay)
{
    const std::wstring sel = FixturePath(L"links/sel");
    ASSERT_EQ(GetFileAttributesW((sel + L"\\dirlink").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT,
              static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
    const PathResult result = ErasePath(sel.c_str(), Control());

    EXPECT_EQ(ReadText(FixturePath(L"links/outside/full/secret.txt")), "outside data\n");
    EXPECT_TRUE(Exists(FixturePath(L"links/outside/empty")));
    EXPECT_FALSE(Exists(sel + L"\\plain.txt"));
    for (const auto& call : view.Only(L"detail:"))
        EXPECT_EQ(call.find(L"secret"), std::wstring::npos) << "entered a link: " << ::testing::PrintToString(call);
    // Where the platform can remove a link as itself the folder goes; where it cannot (Wine
    // here), the links stay and so does the folder.
    const bool linksRemain = Exists(sel + L"\\dirlink") || Exists(sel + L"\\emptylink");
    EXPECT_EQ(result, PathResult::OfFolder(linksRemain ? FolderResult::CannotRemove : FolderResult::Erased));
}

TEST_F(LinkTest, SelectedFolderLinkIsRemovedAsALinkOrFails)
{
    const std::wstring link = FixturePath(L"links/sellink");
    const PathResult result = ErasePath(link.c_str(), Control());
    EXPECT_EQ(ReadText(FixturePath(L"links/outside/full2/secret.txt")), "outside data\n");
    EXPECT_TRUE(view.Only(L"detail:").empty());
    EXPECT_EQ(result, PathResult::OfFolder(Exists(link) ? FolderResult::CannotRemove : FolderResult::Erased));
}

TEST_F(LinkTest, FileLinksAreDeletedWithoutWritingTheirTargets)
{
    const std::wstring link = FixturePath(L"links/filelink2");
    if (!(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this platform shows a Unix file link as a plain file and opens its target";
    EXPECT_EQ(ErasePath(link.c_str(), Control()), PathResult::OfFile(FileResult::Erased));
    EXPECT_FALSE(Exists(link));
    EXPECT_EQ(ReadText(FixturePath(L"links/outside/target2.txt")), "outside file\n");
    EXPECT_EQ(ErasePath(FixturePath(L"links/filesel").c_str(), Control()), PathResult::OfFile(FileResult::Erased));
    EXPECT_EQ(ReadText(FixturePath(L"links/outside/target.txt")), "outside file\n");
}

TEST_F(LinkTest, FileLinksIntoATwinFolderNeverReachTheirTargets)
{
    // sel holds a Unix link x to the file x of a folder whose name differs from sel's only in
    // case or in a trailing space or dot: a folder of its own on Linux, the same one to a
    // comparison by Windows' rules.
    const struct {
        const wchar_t* kind;
        const wchar_t* twin;
    } cases[] = {{L"case", L"SEL"}, {L"space", L"sel "}, {L"dot", L"sel."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.kind)));
        const std::wstring folder = FixturePath(L"links/twins/" + std::wstring(c.kind));
        const std::wstring twinFile = L"\\\\?\\" + folder + L"\\" + c.twin + L"\\x";
        const std::wstring sel = folder + L"\\sel";
        ASSERT_EQ(ReadText(twinFile), "twin data\n");
        hooks.passes.clear();

        EXPECT_FALSE(ErasePath((sel + L"\\x").c_str(), Control()).Erased());
        EXPECT_EQ(ReadText(twinFile), "twin data\n");
        EXPECT_TRUE(hooks.passes.empty());

        EXPECT_EQ(ErasePath(sel.c_str(), Control()), PathResult::OfFolder(FolderResult::CannotRemove));
        EXPECT_EQ(ReadText(twinFile), "twin data\n");
        EXPECT_FALSE(Exists(sel + L"\\plain.txt"));
        EXPECT_TRUE(Exists(sel + L"\\x"));  // a link Wine cannot remove keeps its folder
    }
}

// The tree changes under the walk: at each point where the walk has found an item and not yet
// acted on it, the item is replaced by a link to a victim folder outside the selection (with
// plain MoveFileW calls, as any program could). The victim must come through unchanged, and
// the result must not claim what did not happen.
class SwapTest : public FixtureTest {
protected:
    void SetUp() override
    {
        FixtureTest::SetUp();
        if (HasFatalFailure())
            return;
        static int counter = 0;
        // The selection lives beside the links, on the same file system, so that the moves
        // are renames.
        base = FixturePath(L"links/swap" + std::to_wstring(++counter));
        sel = base + L"\\sel";
        ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(sel.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((sel + L"\\sub").c_str(), nullptr));
        for (const wchar_t* name : {L"\\a.bin", L"\\sub\\a.bin", L"\\sub\\b.bin"})
            ASSERT_TRUE(WriteText(sel + name, "chosen"));
        ASSERT_TRUE(VictimIntact());
        // The hook's context belongs to the recording of passes and blocks.
        s_current = this;
        g_engineTestHooks.fileDone = [](void*, const wchar_t* path, FileResult) {
            if (s_current->onFileDone)
                s_current->onFileDone(path);
        };
        g_engineTestHooks.entryOpening = [](void*, const wchar_t* path, bool) {
            if (s_current->onOpening)
                s_current->onOpening(path);
        };
    }

    static bool VictimIntact()
    {
        const std::wstring victim = FixturePath(L"links/victim");
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((victim + L"\\*").c_str(), &entry);
        int count = 0;
        if (find != INVALID_HANDLE_VALUE) {
            do
                ++count;
            while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        if (count != 6 || ReadText(victim + L"\\secret.txt") != "victim secret\n")
            return false;
        for (const char* name : {"a.bin", "b.bin", "sub/a.bin", "sub/b.bin"}) {
            std::wstring relative;
            for (const char* at = name; *at; ++at)
                relative += *at == '/' ? L'\\' : static_cast<wchar_t>(*at);
            if (ReadText(victim + L"\\" + relative) != std::string("victim ") + name + "\n")
                return false;
        }
        return true;
    }

    // Moves item away with MoveFileW, as any program could, and has the fixture put a link
    // to the victim (victim, or one of its files) in its place; true when both happened.
    bool Swap(const std::wstring& item, const std::wstring& victim)
    {
        return MoveFileW(item.c_str(), (item + L".away").c_str()) && LinkTo(item, victim);
    }

    // Asks the fixture wrapper for a Unix link at path (under the fixture folder) to
    // links/<target>: Wine cannot make one (MoveFileW on a Unix link moves its target).
    bool LinkTo(const std::wstring& path, const std::wstring& target)
    {
        const std::wstring prefix = FixturePath(L"");
        std::string name;
        for (wchar_t ch : path.substr(prefix.size()))
            name += ch == L'\\' ? '/' : static_cast<char>(ch);
        std::string to = "links/";
        for (wchar_t ch : target)
            to += ch == L'\\' ? '/' : static_cast<char>(ch);
        return FixtureRequest("link " + name + " " + to);
    }

    std::wstring base, sel;
    std::function<void(const std::wstring&)> onFileDone, onOpening;
    static SwapTest* s_current;
};

SwapTest* SwapTest::s_current = nullptr;

TEST_F(SwapTest, SubfolderReplacedAfterTheListingIsNotEntered)
{
    bool swapped = false;
    onFileDone = [&](const std::wstring& path) {
        if (path == sel + L"\\a.bin")
            swapped = Swap(sel + L"\\sub", L"victim");
    };
    const PathResult result = ErasePath(sel.c_str(), Control());
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(VictimIntact());
    EXPECT_FALSE(result.Erased());
    EXPECT_EQ(ReadText(sel + L"\\sub.away\\b.bin"), "chosen");  // never reached, so never claimed
}

TEST_F(SwapTest, SelectedFolderReplacedBeforeItIsOpenedIsNotEntered)
{
    bool swapped = false;
    onOpening = [&](const std::wstring& path) {
        if (path == sel && !swapped)
            swapped = Swap(sel, L"victim");
    };
    const PathResult result = ErasePath(sel.c_str(), Control());
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(VictimIntact());
    EXPECT_FALSE(result.Erased());
    EXPECT_TRUE(view.Only(L"detail:").empty());
}

TEST_F(SwapTest, FileReplacedBetweenListingAndOpenIsNotWritten)
{
    bool swapped = false;
    onOpening = [&](const std::wstring& path) {
        if (path == sel + L"\\a.bin")
            swapped = Swap(path, L"victim/secret.txt");
    };
    const PathResult result = ErasePath(sel.c_str(), Control());
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(VictimIntact());
    EXPECT_FALSE(result.Erased());
    EXPECT_EQ(ReadText(sel + L"\\a.bin.away"), "chosen");
}

TEST_F(SwapTest, SelectedFileReplacedBeforeItIsOpenedIsNotWritten)
{
    bool swapped = false;
    const std::wstring file = sel + L"\\a.bin";
    onOpening = [&](const std::wstring& path) {
        if (path == file)
            swapped = Swap(path, L"victim/secret.txt");
    };
    EXPECT_EQ(ErasePath(file.c_str(), Control()), PathResult::OfFile(FileResult::CannotOpen));
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(VictimIntact());
}

TEST_F(SwapTest, FoldersOnTheWalkCannotBeMovedAwayWhileTheirFilesAreErased)
{
    // The victim holds the names of the tree being walked: a walk that looked a path up
    // again, once its folder or the folder above had been moved and replaced by a link,
    // would reach the victim's files of the same names.
    bool moved = false;
    bool tried = false;
    onFileDone = [&](const std::wstring& path) {
        if (!tried && path.compare(0, sel.size() + 5, sel + L"\\sub\\") == 0) {
            tried = true;
            moved = Swap(sel + L"\\sub", L"victim/sub") || Swap(sel, L"victim");
        }
    };
    const PathResult result = ErasePath(sel.c_str(), Control());
    ASSERT_TRUE(tried);
    EXPECT_FALSE(moved) << "a folder was moved away while the walk held it";
    EXPECT_TRUE(VictimIntact());
    EXPECT_EQ(result, PathResult::OfFolder(moved ? FolderResult::CannotRemove : FolderResult::Erased));
}

}  // namespace
