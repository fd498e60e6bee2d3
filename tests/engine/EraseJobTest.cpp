// RunEraseJob over a selection: outcome texts and their order, shell notifications for the
// selected items only, aborts between items, and the selection emptied whatever happens.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <thread>

#include "EngineTestSupport.h"
#include "EraseJob.h"
#include "HeldOpen.h"

namespace {

const std::wstring kDelete = L"notify:" + std::to_wstring(SHCNE_DELETE) + L":";
const std::wstring kRmdir = L"notify:" + std::to_wstring(SHCNE_RMDIR) + L":";

class EraseJobTest : public EngineTest {
protected:
    void Select(const std::wstring& relative) { ASSERT_TRUE(Append(Run().selection, Path(relative).c_str())); }

    // Runs the job and its end on a worker thread, as the dialog does.
    void RunJob()
    {
        std::thread worker([this] { RunEraseJobToItsEnd(); });
        worker.join();
        EXPECT_EQ(Run().selection.count, 0);
        EXPECT_EQ(Run().selection.head.get(), nullptr);
        EXPECT_EQ(Run().selection.tail, nullptr);
        EXPECT_TRUE(view.finished);
    }

    // The calls after the walk: everything from the first status text on.
    std::vector<std::wstring> Ending() const
    {
        for (size_t i = 0; i < view.calls.size(); ++i)
            if (view.calls[i].compare(0, 7, L"status:") == 0)
                return std::vector<std::wstring>(view.calls.begin() + i, view.calls.end());
        return {};
    }
};

const std::vector<std::wstring> kAllErased = {
    L"status:All selected objects have been erased.", L"detail:", L"cancel:Close finished=0",
    L"close finished=1"};
const std::vector<std::wstring> kSomeFailed = {
    L"status:Erasing completed.", L"detail:Some of selected objects couldn't be erased.",
    L"cancel:Close finished=0", L"sound:SystemExclamation finished=1"};
const std::vector<std::wstring> kAborted = {
    L"status:Erasing has been aborted.", L"detail:", L"cancel:Close finished=0"};
const std::vector<std::wstring> kAbortedWithFailure = {
    L"status:Erasing has been aborted.", L"detail:", L"cancel:Close finished=0",
    L"sound:SystemExclamation finished=1"};

TEST_F(EraseJobTest, ThreeErasableFilesAreAnnouncedInOrderAndTheDialogCloses)
{
    for (const wchar_t* name : {L"one", L"two", L"three"}) {
        MakeFile(name);
        Select(name);
    }
    RunJob();
    EXPECT_EQ(view.Only(L"notify:"),
              (std::vector<std::wstring>{kDelete + Path(L"one"), kDelete + Path(L"two"), kDelete + Path(L"three")}));
    EXPECT_EQ(Ending(), kAllErased);
    for (const wchar_t* name : {L"one", L"two", L"three"})
        EXPECT_FALSE(Exists(Path(name)));
}

TEST_F(EraseJobTest, FileAndFolderGetOneNotificationEachAndNothingForTheFolderContent)
{
    MakeFile(L"file");
    MakeFolder(L"folder");
    MakeFolder(L"folder\\sub");
    MakeFile(L"folder\\inside");
    MakeFile(L"folder\\sub\\deeper");
    Select(L"file");
    Select(L"folder");
    RunJob();
    EXPECT_EQ(view.Only(L"notify:"), (std::vector<std::wstring>{kDelete + Path(L"file"), kRmdir + Path(L"folder")}));
    EXPECT_EQ(Ending(), kAllErased);
    EXPECT_FALSE(Exists(Path(L"folder")));
}

TEST_F(EraseJobTest, FailedItemsAreNotAnnouncedAndTheRestIsStillErased)
{
    const struct {
        const char* what;
        bool lockSecond;  // otherwise the second is missing
    } cases[] = {{"locked", true}, {"missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view.calls.clear();
        StartRun();
        for (const wchar_t* name : {L"a", L"b", L"c"}) {
            MakeFile(name);
            Select(name);
        }
        std::unique_ptr<HeldOpen> held;
        if (c.lockSecond) {
            held.reset(new HeldOpen(Path(L"b"), HoldSharing::Read));
            ASSERT_TRUE(held->Holding());
        } else {
            ASSERT_TRUE(DeleteFileW(Path(L"b").c_str()));
        }
        RunJob();
        EXPECT_EQ(view.Only(L"notify:"), (std::vector<std::wstring>{kDelete + Path(L"a"), kDelete + Path(L"c")}));
        EXPECT_EQ(Ending(), kSomeFailed);
        EXPECT_FALSE(Exists(Path(L"a")));
        EXPECT_FALSE(Exists(Path(L"c")));
        held.reset();
        DeleteFileW(Path(L"b").c_str());
    }
}

TEST_F(EraseJobTest, ItemSelectedWithItsOwnFolderCountsAsErasedWithTheFolder)
{
    // The folder comes first and takes its selected content along; that content is gone when
    // its own turn comes. It was erased, and counts so, but only when it was there before
    // the folder's erase and the folder was erased whole.
    const struct {
        const char* name;
        bool missingBefore;  // the selected file is gone before the run
        bool lockOther;      // another file in the folder is held, so the folder stays
        std::vector<std::wstring> ending;
    } cases[] = {
        {"erased with its folder", false, false, kAllErased},
        {"already missing before the run", true, false, kSomeFailed},
        {"in a folder that could not be erased", false, true, kSomeFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        StartRun();
        MakeFolder(L"x");
        MakeFolder(L"x\\sub");
        MakeFile(L"x\\sub\\a.txt");
        MakeFile(L"x\\held.txt");
        Select(L"x");
        Select(L"x\\sub\\a.txt");
        if (c.missingBefore)
            ASSERT_TRUE(DeleteFileW(Path(L"x\\sub\\a.txt").c_str()));
        std::unique_ptr<HeldOpen> held;
        if (c.lockOther) {
            held.reset(new HeldOpen(Path(L"x\\held.txt"), HoldSharing::Read));
            ASSERT_TRUE(held->Holding());
        }
        RunJob();
        EXPECT_EQ(Ending(), c.ending);
        EXPECT_FALSE(Exists(Path(L"x\\sub\\a.txt")));
        if (c.ending == kAllErased)  // announced as what it was: a file
            EXPECT_EQ(view.Only(L"notify:"),
                      (std::vector<std::wstring>{kRmdir + Path(L"x"), kDelete + Path(L"x\\sub\\a.txt")}));
        held.reset();
        RemoveTree(Path(L"x"));
    }

    // Selected before its folder: erased on its own turn, the folder after it.
    view.calls.clear();
    StartRun();
    MakeFolder(L"y");
    MakeFile(L"y\\b.txt");
    Select(L"y\\b.txt");
    Select(L"y");
    RunJob();
    EXPECT_EQ(view.Only(L"notify:"), (std::vector<std::wstring>{kDelete + Path(L"y\\b.txt"), kRmdir + Path(L"y")}));
    EXPECT_EQ(Ending(), kAllErased);
}

// Each selected path is looked up once, in its folder opened by its path: what the run
// announces is what that lookup found and erased, never what a second lookup found later.
// The walk opens nothing by path, so each such open is one lookup.
TEST_F(EraseJobTest, EachSelectedPathIsLookedUpOnce)
{
    for (const wchar_t* name : {L"one", L"two"}) {
        MakeFile(name);
        Select(name);
    }
    Select(L"missing");
    int lookups = 0;
    hooks.onOpened = [&](HANDLE, ACCESS_MASK access, ULONG share) {
        if (access == (FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES) &&
            share == (FILE_SHARE_READ | FILE_SHARE_WRITE))
            ++lookups;
    };
    RunJob();
    hooks.onOpened = nullptr;
    EXPECT_EQ(lookups, 3);
    EXPECT_EQ(view.Only(L"notify:"), (std::vector<std::wstring>{kDelete + Path(L"one"), kDelete + Path(L"two")}));
    EXPECT_EQ(Ending(), kSomeFailed);
}

TEST_F(EraseJobTest, AbortDuringTheLastFileStillErasesAndAnnouncesItButReportsTheAbort)
{
    for (const wchar_t* name : {L"a", L"b"}) {
        MakeFile(name);
        Select(name);
    }
    const std::wstring last = Path(L"b");
    view.onDetail = [&](const wchar_t* text) {
        if (last == text)
            Control().Abort();
    };
    RunJob();
    EXPECT_EQ(view.Only(L"notify:"), (std::vector<std::wstring>{kDelete + Path(L"a"), kDelete + last}));
    EXPECT_EQ(Ending(), kAborted);  // no sound, and the dialog is not closed
    EXPECT_FALSE(Exists(last));
}

TEST_F(EraseJobTest, AbortDuringTheFirstFileLeavesTheOthersUntouched)
{
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        MakeFile(name);
        Select(name);
    }
    const std::wstring first = Path(L"a");
    view.onDetail = [&](const wchar_t* text) {
        if (first == text)
            Control().Abort();
    };
    RunJob();
    EXPECT_EQ(view.Only(L"notify:"), std::vector<std::wstring>{kDelete + first});
    EXPECT_EQ(view.Only(L"detail:").size(), 2u);  // the first file, then the cleared box
    EXPECT_EQ(Ending(), kAborted);
    EXPECT_EQ(ReadText(Path(L"b")), "content");
    EXPECT_EQ(ReadText(Path(L"c")), "content");
}

TEST_F(EraseJobTest, AbortAfterAFailurePlaysTheExclamation)
{
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        MakeFile(name);
        Select(name);
    }
    HeldOpen held(Path(L"a"), HoldSharing::Read);
    ASSERT_TRUE(held.Holding());
    const std::wstring second = Path(L"b");
    view.onDetail = [&](const wchar_t* text) {
        if (second == text)
            Control().Abort();
    };
    RunJob();
    EXPECT_EQ(view.Only(L"notify:"), std::vector<std::wstring>{kDelete + second});
    EXPECT_EQ(Ending(), kAbortedWithFailure);
    EXPECT_EQ(ReadText(Path(L"c")), "content");
}

TEST_F(EraseJobTest, EmptySelectionEndsAsFullSuccess)
{
    RunJob();
    EXPECT_EQ(view.calls, kAllErased);
}

TEST_F(EraseJobTest, NamesEndingInADotAreErasedAsThemselvesAndAnnouncedAsTheirKind)
{
    // Beside each a neighbour of the other kind under the name without the dot, which Win32's
    // path rules would pick instead.
    const std::wstring file = L"\\\\?\\" + Path(L"report.");
    const std::wstring folder = L"\\\\?\\" + Path(L"data.");
    ASSERT_TRUE(WriteText(file, "chosen"));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteText(folder + L"\\inner.txt", "chosen"));
    MakeFolder(L"report");
    MakeFile(L"report\\kept.txt", "neighbour");
    MakeFile(L"data", "neighbour");
    Select(L"report.");
    Select(L"data.");
    RunJob();
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(folder));
    EXPECT_EQ(ReadText(Path(L"report\\kept.txt")), "neighbour");
    EXPECT_EQ(ReadText(Path(L"data")), "neighbour");
    EXPECT_EQ(view.Only(L"notify:"), (std::vector<std::wstring>{kDelete + Path(L"report."), kRmdir + Path(L"data.")}));
    EXPECT_EQ(view.Only(L"status:"), std::vector<std::wstring>{L"status:All selected objects have been erased."});
}

}  // namespace
