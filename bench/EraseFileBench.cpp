// EraseFile on an existing file at a given pass setting (1 unless told), timed inside the
// process: the overwrite (to the last pass's flush), the whole erase, and the time spent in
// each phase (waiting for a filled block, writing, flushing, then closing, moving and
// deleting), with the peak memory the process took. With a second file of the same size, a
// plain MoveFileW and DeleteFileW of that file are timed afterwards, so that the system's own
// cost of the move and of the delete can be told apart. bench/run-benchmarks.sh sets the
// files up and measures the references (dd, rm and shred) on identical files in the same run.
//   bench_erase_file <path> [setting [probe]]
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>

#include "ChaoticGenerator.h"
#include "EngineTestHooks.h"
#include "FileOverwriter.h"
#include "ProgressView.h"
#include "Settings.h"

namespace {

LARGE_INTEGER g_frequency;

int64_t Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double Seconds(int64_t ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(g_frequency.QuadPart);
}

// The ticks spent in each phase; the current phase runs from phaseStart on.
struct PhaseClock {
    static constexpr int kPhases = 3;
    int64_t spent[kPhases] = {};
    int current = -1;
    int64_t phaseStart = 0;
    int64_t firstPhase = 0;
    int64_t lastFlush = 0;
    unsigned passes = 0;
    int64_t passStart = 0;
    double passSeconds[8] = {};

    void Enter(int phase, int64_t now)
    {
        if (!firstPhase)
            firstPhase = now;
        if (current >= 0)
            spent[current] += now - phaseStart;
        current = phase;
        phaseStart = now;
    }
};

PhaseClock g_clock;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: bench_erase_file <path> [setting [probe]]\n");
        return 2;
    }
    PassCountSetting = argc >= 3 ? _wtoi(argv[2]) : 1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(argv[1], GetFileExInfoStandard, &data)) {
        std::fprintf(stderr, "no such file\n");
        return 1;
    }
    const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    PROCESS_MEMORY_COUNTERS before{}, after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    QueryPerformanceFrequency(&g_frequency);

    g_engineTestHooks.phaseBegun = [](void*, OverwritePhase phase) {
        g_clock.Enter(static_cast<int>(phase), Now());
    };
    // The overwrite ends when the last pass has been forced to the device; after that come
    // the close, the move and the delete.
    g_engineTestHooks.passFlushed = [](void*, const wchar_t*, unsigned pass) {
        const int64_t now = Now();
        g_clock.Enter(-1, now);
        g_clock.lastFlush = now;
        if (pass <= 8)
            g_clock.passSeconds[pass - 1] = Seconds(now - g_clock.passStart);
        g_clock.passStart = now;
        g_clock.passes = pass;
    };
    const int64_t start = Now();
    g_clock.passStart = start;
    SilentProgressView view;
    const int result = static_cast<int>(EraseFile(argv[1], view));
    const int64_t end = Now();
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);

    static const char* const kKernels[] = {"scalar", "SSE2", "AVX2"};
    std::printf("erase_cores %lu\n", system.dwNumberOfProcessors);
    std::printf("erase_kernel %s\n", kKernels[static_cast<int>(ChaoticKernelInUse())]);
    std::printf("erase_result %d\nerase_bytes %llu\nerase_seconds %.3f\n", result, size, Seconds(end - start));
    std::printf("erase_overwrite_seconds %.3f\n", Seconds(g_clock.lastFlush - start));
    // Before the first phase: showing the path, reseeding, opening and taking the buffers.
    std::printf("erase_phase_seconds before %.3f fill_wait %.3f write %.3f flush %.3f after %.3f\n",
                Seconds(g_clock.firstPhase ? g_clock.firstPhase - start : 0),
                Seconds(g_clock.spent[0]), Seconds(g_clock.spent[1]), Seconds(g_clock.spent[2]),
                Seconds(end - g_clock.lastFlush));
    std::printf("erase_pass_seconds");
    for (unsigned pass = 0; pass < g_clock.passes && pass < 8; ++pass)
        std::printf(" %.3f", g_clock.passSeconds[pass]);
    std::printf("\n");
    // At most four 16 MiB buffers whatever the file's size, plus the fill threads' stacks.
    std::printf("erase_peak_working_set_growth_mib %.1f\n",
                (static_cast<double>(after.PeakWorkingSetSize) - before.WorkingSetSize) / (1 << 20));
    std::printf("erase_peak_commit_growth_mib %.1f\n",
                (static_cast<double>(after.PeakPagefileUsage) - before.PagefileUsage) / (1 << 20));

    if (argc == 4) {
        // The system's own cost of moving and deleting a file of this size, as EraseFile does
        // after its overwrite (to the fixed name in the current directory, then the delete).
        const int64_t t0 = Now();
        const BOOL moved = MoveFileW(argv[3], kErasedFileName);
        const int64_t t1 = Now();
        const BOOL deleted = DeleteFileW(moved ? kErasedFileName : argv[3]);
        const int64_t t2 = Now();
        std::printf("probe_move_seconds %.3f%s\nprobe_delete_seconds %.3f%s\n", Seconds(t1 - t0),
                    moved ? "" : " (failed)", Seconds(t2 - t1), deleted ? "" : " (failed)");
    }
    return result == 0 ? 0 : 1;
}
