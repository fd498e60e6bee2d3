// ErasePath on a folder tree at a pass setting (automatic unless told), timed inside the
// process, with where the time of each file goes and the working set sampled every 500 files
// to show that memory stays flat however many files the tree holds. A view without a window
// stands in for the progress dialog; it only notes when each file's path is shown.
// bench/run-tree-benchmark.sh makes the tree and measures rm -rf and shred -u on identical
// copies in the same run.
//   bench_erase_tree <folder> [setting]
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "EngineTestHooks.h"
#include "EraseRun.h"
#include "FolderWalker.h"
#include "ProgressView.h"
#include "Settings.h"

namespace {

int64_t Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double WorkingSetMiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.WorkingSetSize) / (1 << 20);
}

// The stretches of one file's erase, in the order they come; each runs from its mark to the
// next one. Between is the walk's own work from one file's end to the next file's path.
enum Stretch { kBetween, kShowAndOpen, kFillWait, kWrite, kFlush, kMoveAndDelete, kSound, kStretches };
const char* const kNames[kStretches] = {"between_files", "show_reseed_open", "fill_wait", "write",
                                        "flush", "close_move_delete", "sound"};

struct Samples {
    unsigned files = 0;
    unsigned failed = 0;
    std::vector<double> workingSetMiB;
    int64_t spent[kStretches] = {};
    int current = kBetween;
    int64_t since = 0;

    void Mark(int stretch)
    {
        const int64_t now = Now();
        spent[current] += now - since;
        current = stretch;
        since = now;
    }
};

Samples g_samples;

// The path is shown first thing in each file's erase.
class MarkingView final : public SilentProgressView {
public:
    void SetDetailText(const wchar_t*) override { g_samples.Mark(kShowAndOpen); }
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bench_erase_tree <folder> [setting]\n");
        return 2;
    }
    PassCountSetting = argc == 3 ? _wtoi(argv[2]) : 0;
    MarkingView view;
    RunControl control(view);
    g_engineTestHooks.phaseBegun = [](void*, OverwritePhase phase) {
        g_samples.Mark(phase == OverwritePhase::FillWait ? kFillWait
                       : phase == OverwritePhase::Write  ? kWrite
                                                         : kFlush);
    };
    g_engineTestHooks.passFlushed = [](void*, const wchar_t*, unsigned) { g_samples.Mark(kMoveAndDelete); };
    g_engineTestHooks.soundStarted = [](void*, const wchar_t*) { g_samples.Mark(kSound); };
    g_engineTestHooks.fileDone = [](void*, const wchar_t*, FileResult result) {
        Samples& s = g_samples;
        s.Mark(kBetween);
        ++s.files;
        if (result != FileResult::Erased)
            ++s.failed;
        if (s.files % 500 == 0)
            s.workingSetMiB.push_back(WorkingSetMiB());
    };
    PROCESS_MEMORY_COUNTERS before{}, after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const int64_t start = Now();
    g_samples.since = start;
    const bool erased = ErasePath(argv[1], control).Erased();
    g_samples.Mark(kBetween);
    const int64_t end = Now();
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    const double seconds = static_cast<double>(end - start) / frequency.QuadPart;
    std::printf("tree_result %d\ntree_files %u\ntree_failed %u\ntree_seconds %.3f\n", erased ? 0 : 1, g_samples.files,
                g_samples.failed, seconds);
    std::printf("tree_phase_seconds");
    for (int stretch = 0; stretch < kStretches; ++stretch)
        std::printf(" %s %.3f", kNames[stretch], static_cast<double>(g_samples.spent[stretch]) / frequency.QuadPart);
    std::printf("\n");
    std::printf("tree_working_set_before_mib %.1f\n", static_cast<double>(before.WorkingSetSize) / (1 << 20));
    std::printf("tree_peak_working_set_mib %.1f\n", static_cast<double>(after.PeakWorkingSetSize) / (1 << 20));
    double low = 1e30, high = 0;
    std::printf("tree_working_set_every_500_files_mib");
    for (double mib : g_samples.workingSetMiB) {
        std::printf(" %.1f", mib);
        low = mib < low ? mib : low;
        high = mib > high ? mib : high;
    }
    std::printf("\ntree_working_set_spread_mib %.1f\n",
                g_samples.workingSetMiB.empty() ? 0.0 : high - low);
    return erased && g_samples.failed == 0 ? 0 : 1;
}
