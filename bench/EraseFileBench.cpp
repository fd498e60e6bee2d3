// EraseFile on an existing file at a given pass setting (1 unless told), timed inside the
// process, with the peak memory the process committed. The script bench/run-benchmarks.sh
// sets the file up and measures the references (dd and shred) on identical files in the
// same run.
//   bench_erase_file <path> [setting]
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>

#include "ChaoticGenerator.h"
#include "EngineTestHooks.h"
#include "FileOverwriter.h"
#include "Settings.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bench_erase_file <path> [setting]\n");
        return 2;
    }
    PassCountSetting = argc == 3 ? _wtoi(argv[2]) : 1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(argv[1], GetFileExInfoStandard, &data)) {
        std::fprintf(stderr, "no such file\n");
        return 1;
    }
    const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    PROCESS_MEMORY_COUNTERS before{}, after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    // The overwrite ends when the last pass has been forced to the device; after that come
    // the move and the delete.
    static LARGE_INTEGER lastFlush;
    g_engineTestHooks.passFlushed = [](void*, const wchar_t*, unsigned) { QueryPerformanceCounter(&lastFlush); };
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const int result = EraseFile(argv[1]);
    QueryPerformanceCounter(&end);
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    static const char* const kKernels[] = {"scalar", "SSE2", "AVX2"};
    std::printf("erase_kernel %s\n", kKernels[static_cast<int>(ChaoticKernelInUse())]);
    std::printf("erase_result %d\nerase_bytes %llu\nerase_seconds %.3f\n", result, size, seconds);
    std::printf("erase_overwrite_seconds %.3f\n",
                static_cast<double>(lastFlush.QuadPart - start.QuadPart) / frequency.QuadPart);
    // At most two 16 MiB buffers whatever the file's size (the one being written and the one
    // being filled), plus the fill thread's stack: the peak grows by about 32 MiB.
    std::printf("erase_peak_working_set_growth_mib %.1f\n",
                (static_cast<double>(after.PeakWorkingSetSize) - before.WorkingSetSize) / (1 << 20));
    std::printf("erase_peak_commit_growth_mib %.1f\n",
                (static_cast<double>(after.PeakPagefileUsage) - before.PagefileUsage) / (1 << 20));
    return result == 0 ? 0 : 1;
}
