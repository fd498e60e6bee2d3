// Cancel pressed at random moments of a large erase, again and again: every file is either
// untouched or erased and gone, never half-written under its own name, and the dialog says
// what happened.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "FaultRun.h"

namespace faults {
namespace {

class CancelAtRandom : public FaultTest {
protected:
    // Large files (one pass each), a folder of small ones (three or five passes each) and a
    // few single small files.
    std::vector<std::wstring> MakeSelection()
    {
        originals.clear();
        std::vector<std::wstring> selection;
        for (int i = 0; i < 4; ++i) {
            const std::wstring name = L"large" + std::to_wstring(i) + L".bin";
            MakeFile(name, 6 * 1048576 + i * 4099);
            selection.push_back(Path(name));
        }
        MakeFolder(L"many");
        for (int d = 0; d < 3; ++d) {
            MakeFolder(L"many\\sub" + std::to_wstring(d));
            for (int i = 0; i < 15; ++i)
                MakeFile(L"many\\sub" + std::to_wstring(d) + L"\\f" + std::to_wstring(i), 600 + i * 300);
        }
        selection.push_back(Path(L"many"));
        for (int i = 0; i < 3; ++i) {
            const std::wstring name = L"small" + std::to_wstring(i) + L".txt";
            MakeFile(name, 900);
            selection.push_back(Path(name));
        }
        return selection;
    }

    // Checks every file of the selection against what the run did; returns how many are gone.
    size_t CheckFiles(RunRecord& run)
    {
        size_t gone = 0;
        for (const auto& original : originals) {
            const std::wstring& path = original.first;
            bool readable = false;
            const std::vector<uint8_t> now = ReadBytes(path, &readable);
            if (!Exists(path)) {
                ++gone;
                EXPECT_EQ(run.ResultOf(path), FileResult::Erased) << "gone without being erased";
            } else {
                EXPECT_TRUE(readable && now == original.second) << "left changed under its own name";
                EXPECT_EQ(run.ResultOf(path), std::nullopt) << "handed to the overwriter but still there";
            }
        }
        return gone;
    }
};

TEST_F(CancelAtRandom, EveryFileIsWholeOrGoneAndTheDialogTellsWhich)
{
    // The first round runs to the end and gives the length of a whole run; the others press
    // Cancel once at a random moment within that length.
    constexpr int kRounds = 10;
    const unsigned seed = static_cast<unsigned>(GetTickCount());
    std::printf("cancel rounds: seed %u\n", seed);
    std::mt19937 random(seed);
    DWORD fullRun = 0;
    int aborted = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", seed " << seed);
        const std::vector<std::wstring> selection = MakeSelection();
        // The dialog appears some way into the measured run: the moments fall within the erase.
        const DWORD delay = round == 0 ? 0 : std::uniform_int_distribution<DWORD>(0, fullRun / 2)(random);
        RunRecord run;
        bool pressed = false;
        const DWORD start = GetTickCount();
        EraseThroughTheMenu(selection, run, [&](HWND dialog) {
            if (round == 0)
                return;
            Sleep(delay);
            if (ControlText(dialog, IDCANCEL) != L"Cancel")
                return;
            // One press: a second one would close the dialog before the outcome.
            PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
            pressed = WaitUntil([&] { return run.aborted || !IsWindow(dialog) || ControlText(dialog, IDCANCEL) == L"Close"; },
                                3000) &&
                      run.aborted;
        });
        if (round == 0)
            fullRun = GetTickCount() - start;
        const size_t gone = CheckFiles(run);
        EXPECT_FALSE(Exists(cwd + L"\\this file has been erased."));
        std::printf("round %d: Cancel at %lu ms of %lu: %s, %zu of %zu files gone\n", round,
                    static_cast<unsigned long>(delay), static_cast<unsigned long>(fullRun),
                    pressed ? "abort flag set" : "not pressed in time", gone, originals.size());

        // Each selected item is announced exactly when it is gone.
        for (const auto& path : selection)
            EXPECT_EQ(run.Announced(path), !Exists(path)) << std::string(path.begin(), path.end());
        // The dialog tells what happened. A press that lands after the worker's last look at
        // the abort flag, but before it has set the finished flag, still sets the flag; the
        // worker has then already settled on full success, which is what happened.
        EXPECT_EQ(run.button, L"Close");
        EXPECT_EQ(run.detail, L"");
        const bool exclaimed = !run.sounds.empty() && run.sounds.back() == L"SystemExclamation";
        if (run.status == kAborted) {
            ++aborted;
            EXPECT_TRUE(pressed);
            EXPECT_TRUE(run.pressedClose) << "after an abort the dialog waits for Close";
            // The exclamation sounds when an item that was started was not erased: the folder
            // left part-emptied by the abort. Items skipped after the abort do not count.
            size_t goneInFolder = 0, inFolder = 0;
            for (const auto& original : originals) {
                if (original.first.rfind(Path(L"many\\"), 0) == 0) {
                    ++inFolder;
                    goneInFolder += Exists(original.first) ? 0 : 1;
                }
            }
            if (goneInFolder > 0 && goneInFolder < inFolder)
                EXPECT_TRUE(exclaimed) << "the part-emptied folder was not erased";
            if (gone == originals.size())
                EXPECT_FALSE(exclaimed) << "nothing failed";
        } else {
            EXPECT_EQ(run.status, kAllErased);
            EXPECT_EQ(gone, originals.size());
            EXPECT_FALSE(exclaimed);
            if (pressed)
                std::printf("round %d: Cancel landed as the worker ended: full success stands\n", round);
        }
        RemoveTree(Path(L"many"));
        for (const auto& path : selection)
            DeleteFileW(path.c_str());
    }
    std::printf("%d of %d rounds aborted\n", aborted, kRounds - 1);
}

}  // namespace
}  // namespace faults
