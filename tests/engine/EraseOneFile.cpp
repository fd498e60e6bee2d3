// Erases one path at a fixed pass setting and exits with 0 when it was erased (1 otherwise,
// after printing what the erase said), for the script tests that watch the erase from outside
// the process.
//   erase_one_file <path> <setting 1..5>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "EraseResultNames.h"
#include "EraseRun.h"
#include "FolderWalker.h"
#include "ProgressView.h"
#include "Settings.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: erase_one_file <path> <setting>\n");
        return 2;
    }
    PassCountSetting = _wtoi(argv[2]);
    SilentProgressView view;
    RunControl control(view);
    const PathResult result = ErasePath(argv[1], control);
    std::printf("result %s\n", Describe(result).c_str());
    return result.Erased() ? 0 : 1;
}
