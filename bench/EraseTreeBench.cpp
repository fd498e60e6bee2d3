// ErasePath on a folder tree (the automatic pass count, as the user gets it), timed inside the
// process, with the working set sampled every 500 files to show that memory stays flat however
// many files the tree holds. bench/run-tree-benchmark.sh makes the tree and measures rm -rf and
// shred -u on identical copies in the same run.
//   bench_erase_tree <folder>
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <vector>

#include "EngineTestHooks.h"
#include "FolderWalker.h"
#include "Settings.h"

namespace {

struct Samples {
    unsigned files = 0;
    unsigned failed = 0;
    std::vector<double> workingSetMiB;
};

double WorkingSetMiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.WorkingSetSize) / (1 << 20);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_erase_tree <folder>\n");
        return 2;
    }
    PassCountSetting = 0;
    Samples samples;
    g_engineTestHooks.context = &samples;
    g_engineTestHooks.fileDone = [](void* context, const wchar_t*, int code) {
        Samples& s = *static_cast<Samples*>(context);
        ++s.files;
        if (code != 0)
            ++s.failed;
        if (s.files % 500 == 0)
            s.workingSetMiB.push_back(WorkingSetMiB());
    };
    PROCESS_MEMORY_COUNTERS before{}, after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const int result = ErasePath(argv[1]);
    QueryPerformanceCounter(&end);
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    std::printf("tree_result %d\ntree_files %u\ntree_failed %u\ntree_seconds %.3f\n", result, samples.files,
                samples.failed, seconds);
    std::printf("tree_working_set_before_mib %.1f\n", static_cast<double>(before.WorkingSetSize) / (1 << 20));
    std::printf("tree_peak_working_set_mib %.1f\n", static_cast<double>(after.PeakWorkingSetSize) / (1 << 20));
    double low = 1e30, high = 0;
    std::printf("tree_working_set_every_500_files_mib");
    for (double mib : samples.workingSetMiB) {
        std::printf(" %.1f", mib);
        low = mib < low ? mib : low;
        high = mib > high ? mib : high;
    }
    std::printf("\ntree_working_set_spread_mib %.1f\n", samples.workingSetMiB.empty() ? 0.0 : high - low);
    return result == 0 && samples.failed == 0 ? 0 : 1;
}
