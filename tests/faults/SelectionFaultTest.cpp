// Faults met inside a selection, erased through the menu and the real progress dialog: a
// locked file, a file that vanishes between the listing and the open, a folder that cannot be
// listed, a tree deeper than 259 characters, and a large tree. Each must give exactly
// its own outcome while everything else in the selection is erased.
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "FaultRun.h"
#include "HeldOpen.h"

namespace faults {
namespace {

using SelectionFaults = FaultTest;

void ExpectPartialFailureShown(RunRecord& run)
{
    EXPECT_EQ(run.status, kCompleted);
    EXPECT_EQ(run.detail, kSomeNotErased);
    EXPECT_EQ(run.button, L"Close");
    EXPECT_TRUE(run.pressedClose) << "the dialog must stay open until the user closes it";
    EXPECT_EQ(run.sounds.empty() ? L"" : run.sounds.back(), L"SystemExclamation");
}

void ExpectFullSuccessShown(RunRecord& run)
{
    EXPECT_EQ(run.status, kAllErased);
    EXPECT_EQ(run.detail, L"");
    EXPECT_EQ(run.button, L"Close");
    EXPECT_FALSE(run.pressedClose) << "the dialog must close by itself";
}

TEST_F(SelectionFaults, LockedFilesAreLeftAsTheyWereAndTheRestIsErased)
{
    MakeFile(L"a.txt");
    MakeFile(L"locked.bin", 70000);
    MakeFolder(L"sel");
    MakeFolder(L"sel\\inner");
    MakeFile(L"sel\\one.txt");
    MakeFile(L"sel\\inner\\held.txt", 4000);
    MakeFile(L"sel\\inner\\two.txt");
    MakeFolder(L"sel\\side");
    MakeFile(L"sel\\side\\three.txt");
    MakeFile(L"c.txt");
    ASSERT_TRUE(SetFileAttributesW(Path(L"locked.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    RunRecord run;
    {
        HeldOpen locked(Path(L"locked.bin"));
        HeldOpen inner(Path(L"sel\\inner\\held.txt"));
        ASSERT_TRUE(locked.Holding() && inner.Holding());
        EraseThroughTheMenu({Path(L"a.txt"), Path(L"locked.bin"), Path(L"sel"), Path(L"c.txt")}, run);
    }

    EXPECT_EQ(run.ResultOf(Path(L"locked.bin")), FileResult::CannotOpen);
    EXPECT_EQ(run.ResultOf(Path(L"sel\\inner\\held.txt")), FileResult::CannotOpen);
    EXPECT_TRUE(Untouched(L"locked.bin"));
    EXPECT_TRUE(Untouched(L"sel\\inner\\held.txt"));
    EXPECT_EQ(GetFileAttributesW(Path(L"locked.bin").c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
        << "a file that could not be erased keeps its read-only attribute";
    for (const wchar_t* gone : {L"a.txt", L"c.txt", L"sel\\one.txt", L"sel\\inner\\two.txt", L"sel\\side"})
        EXPECT_FALSE(Exists(Path(gone))) << gone;
    EXPECT_TRUE(Exists(Path(L"sel\\inner")));
    EXPECT_EQ(run.notified, (std::vector<std::pair<LONG, std::wstring>>{{SHCNE_DELETE, Path(L"a.txt")},
                                                                         {SHCNE_DELETE, Path(L"c.txt")}}));
    ExpectPartialFailureShown(run);
    SetFileAttributesW(Path(L"locked.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(SelectionFaults, FilesThatVanishBeforeTheirTurnAreNotCountedAsErasedByMistake)
{
    // Inside a folder: the entry was listed, the file is gone when it is opened (CannotOpen); the
    // folder is empty all the same and goes. A selected file that is gone when its turn comes
    // is not erased (nothing is announced for it) and the run says so.
    MakeFile(L"first.txt");
    MakeFile(L"gone.txt");
    MakeFolder(L"sel");
    const std::vector<std::wstring> inSel = {L"sel\\f1.txt", L"sel\\f2.txt", L"sel\\f3.txt", L"sel\\f4.txt"};
    for (const auto& name : inSel)
        MakeFile(name);
    MakeFile(L"last.txt");

    RunRecord run;
    std::wstring vanished;
    run.onFile = [&](const wchar_t* path, FileResult) {
        const std::wstring done = path;
        if (done == Path(L"first.txt"))
            DeleteFileW(Path(L"gone.txt").c_str());
        if (vanished.empty() && done.rfind(Path(L"sel\\"), 0) == 0) {
            for (const auto& name : inSel) {
                if (Path(name) != done && !run.ResultOf(Path(name)) && DeleteFileW(Path(name).c_str())) {
                    vanished = Path(name);
                    break;
                }
            }
        }
    };
    EraseThroughTheMenu({Path(L"first.txt"), Path(L"gone.txt"), Path(L"sel"), Path(L"last.txt")}, run);

    ASSERT_FALSE(vanished.empty());
    EXPECT_EQ(run.ResultOf(vanished), FileResult::CannotOpen) << "the listed entry is opened and found missing";
    EXPECT_EQ(run.ResultOf(Path(L"gone.txt")), std::nullopt) << "a selected path that is gone never reaches EraseFile";
    EXPECT_FALSE(Exists(Path(L"sel")));
    EXPECT_FALSE(Exists(Path(L"last.txt")));
    EXPECT_EQ(run.notified, (std::vector<std::pair<LONG, std::wstring>>{{SHCNE_DELETE, Path(L"first.txt")},
                                                                         {SHCNE_RMDIR, Path(L"sel")},
                                                                         {SHCNE_DELETE, Path(L"last.txt")}}));
    ExpectPartialFailureShown(run);
}

TEST_F(SelectionFaults, FolderThatCannotBeListedIsLeftWholeAndTheRestIsErased)
{
    // Another program holds the folder open without sharing: it cannot be listed.
    MakeFolder(L"busy");
    MakeFile(L"busy\\inside.txt");
    MakeFolder(L"busy\\deeper");
    MakeFile(L"busy\\deeper\\more.txt");
    MakeFolder(L"sel");
    MakeFile(L"sel\\before.txt");
    MakeFolder(L"sel\\held");
    MakeFile(L"sel\\held\\kept.txt");
    MakeFolder(L"sel\\free");
    MakeFile(L"sel\\free\\x.txt");
    MakeFile(L"z.txt");
    RunRecord run;
    {
        HeldOpen busy(Path(L"busy"));
        HeldOpen held(Path(L"sel\\held"));
        ASSERT_TRUE(busy.Holding() && held.Holding());
        EraseThroughTheMenu({Path(L"busy"), Path(L"sel"), Path(L"z.txt")}, run);
    }

    for (const wchar_t* kept : {L"busy\\inside.txt", L"busy\\deeper\\more.txt", L"sel\\held\\kept.txt"}) {
        EXPECT_TRUE(Untouched(kept)) << kept;
        EXPECT_EQ(run.ResultOf(Path(kept)), std::nullopt) << "nothing inside an unlisted folder is touched";
    }
    for (const wchar_t* gone : {L"sel\\before.txt", L"sel\\free", L"z.txt"})
        EXPECT_FALSE(Exists(Path(gone))) << gone;
    EXPECT_EQ(run.notified, (std::vector<std::pair<LONG, std::wstring>>{{SHCNE_DELETE, Path(L"z.txt")}}));
    ExpectPartialFailureShown(run);
}

// A chain of folders under root\deep whose deepest folder has a path of 257 characters, so
// that its search pattern takes exactly 259; one file in every level, and in the deepest one
// a file whose path has exactly 259 characters.
struct DeepTree {
    std::vector<std::wstring> files;  // relative to the test folder
    std::wstring deepest;             // relative
};

class DeepTreeFaults : public FaultTest {
protected:
    DeepTree MakeDeepTree()
    {
        DeepTree tree;
        std::wstring relative = L"deep";
        MakeFolder(relative);
        while (root.size() + 1 + relative.size() < 257) {
            if (root.size() + 1 + relative.size() + 10 <= 259) {  // "\level.txt" still fits
                tree.files.push_back(relative + L"\\level.txt");
                MakeFile(tree.files.back(), 200);
            }
            // Components of up to 24 characters, never leaving room for just a backslash.
            const size_t remaining = 257 - (root.size() + 1 + relative.size());
            size_t part = std::min<size_t>(remaining - 1, 24);
            if (remaining - 1 - part == 1)
                --part;
            relative += L"\\" + std::wstring(part, L'd');
            MakeFolder(relative);
        }
        tree.deepest = relative;
        const size_t nameLength = 259 - (root.size() + 1 + relative.size()) - 1;
        tree.files.push_back(relative + L"\\" + std::wstring(nameLength, L'f'));
        MakeFile(tree.files.back(), 200);
        return tree;
    }
};

TEST_F(DeepTreeFaults, DeepTreeIsErasedWholeAlsoBeyondThePathLimit)
{
    const struct {
        const char* name;
        int beyond;  // 0 nothing, 1 a file of 260 characters, 2 a folder of 258 holding a file
    } rows[] = {{"exactly to the limit", 0}, {"a file one character beyond", 1}, {"a folder beyond", 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RemoveTree(L"\\\\?\\" + Path(L"deep"));
        DeepTree tree = MakeDeepTree();
        ASSERT_EQ(Path(tree.deepest).size(), 257u);
        ASSERT_EQ(Path(tree.files.back()).size(), 259u);
        std::wstring beyond;
        if (row.beyond == 1) {
            beyond = tree.deepest + L"\\" + std::wstring(259 - root.size() - 1 - tree.deepest.size(), L'g');
            ASSERT_EQ(Path(beyond).size(), 260u);
            MakeFile(beyond, 500);
        } else if (row.beyond == 2) {
            const std::wstring parent = tree.deepest.substr(0, tree.deepest.rfind(L'\\'));
            const std::wstring folder = parent + L"\\" + std::wstring(258 - root.size() - 2 - parent.size(), L'h');
            ASSERT_EQ(Path(folder).size(), 258u);
            MakeFolder(folder);
            beyond = folder + L"\\x";
            MakeFile(beyond, 500);
        }

        RunRecord run;
        EraseThroughTheMenu({Path(L"deep")}, run);

        // The walk reaches what lies below the selected folder through the folders it holds,
        // so paths beyond 259 characters are erased too, and shown whole.
        EXPECT_FALSE(Exists(L"\\\\?\\" + Path(L"deep")));
        for (const auto& f : tree.files)
            EXPECT_EQ(run.ResultOf(Path(f)), FileResult::Erased) << f.size();
        if (row.beyond != 0)
            EXPECT_EQ(run.ResultOf(Path(beyond)), FileResult::Erased) << "the entry beyond the old limit";
        EXPECT_EQ(run.files.size(), tree.files.size() + (row.beyond != 0 ? 1 : 0));
        EXPECT_TRUE(run.Announced(Path(L"deep")));
        ExpectFullSuccessShown(run);
    }
}

// The large tree of the benchmark, smaller: every file erased, every folder removed, one
// notification, and the dialog closes by itself.
TEST_F(SelectionFaults, TreeOfManySmallFilesIsErasedCompletely)
{
    constexpr int kFolders = 10, kFilesEach = 60;
    MakeFolder(L"tree");
    for (int f = 0; f < kFolders; ++f) {
        const std::wstring folder = L"tree\\folder" + std::to_wstring(f);
        MakeFolder(folder);
        for (int i = 0; i < kFilesEach; ++i)
            ASSERT_TRUE(WriteBytes(Path(folder + L"\\file" + std::to_wstring(i) + L".txt"), Pattern(100 + i * 37)));
    }
    PROCESS_MEMORY_COUNTERS before{}, after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    const DWORD start = GetTickCount();
    RunRecord run;
    EraseThroughTheMenu({Path(L"tree")}, run);
    const DWORD elapsed = GetTickCount() - start;
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    std::printf("%d files in %d folders erased through the dialog in %lu ms; working set %.1f MiB before, "
                "peak %.1f MiB\n",
                kFolders * kFilesEach, kFolders, static_cast<unsigned long>(elapsed),
                before.WorkingSetSize / 1048576.0, after.PeakWorkingSetSize / 1048576.0);

    EXPECT_FALSE(Exists(Path(L"tree")));
    EXPECT_EQ(run.files.size(), static_cast<size_t>(kFolders * kFilesEach));
    for (const auto& f : run.files)
        EXPECT_EQ(f.second, FileResult::Erased) << std::string(f.first.begin(), f.first.end());
    EXPECT_EQ(run.notified, (std::vector<std::pair<LONG, std::wstring>>{{SHCNE_RMDIR, Path(L"tree")}}));
    ExpectFullSuccessShown(run);
}

}  // namespace
}  // namespace faults
