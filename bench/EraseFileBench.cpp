// EraseFile at one pass on an existing file, timed inside the process, with the peak memory
// the process committed. The script bench/run-benchmarks.sh sets the file up and measures the
// references (dd and shred) on identical files in the same run.
//   bench_erase_file <path>
#include <windows.h>

#include <psapi.h>

#include <cstdio>

#include "FileOverwriter.h"
#include "Settings.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_erase_file <path>\n");
        return 2;
    }
    PassCountSetting = 1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(argv[1], GetFileExInfoStandard, &data)) {
        std::fprintf(stderr, "no such file\n");
        return 1;
    }
    const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    PROCESS_MEMORY_COUNTERS before{}, after{};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const int result = EraseFile(argv[1]);
    QueryPerformanceCounter(&end);
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    std::printf("erase_result %d\nerase_bytes %llu\nerase_seconds %.3f\n", result, size, seconds);
    // The buffer is one 16 MiB block whatever the file's size: the peak grows by about that.
    std::printf("erase_peak_working_set_growth_mib %.1f\n",
                (static_cast<double>(after.PeakWorkingSetSize) - before.WorkingSetSize) / (1 << 20));
    std::printf("erase_peak_commit_growth_mib %.1f\n",
                (static_cast<double>(after.PeakPagefileUsage) - before.PagefileUsage) / (1 << 20));
    return result == 0 ? 0 : 1;
}
