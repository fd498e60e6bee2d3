// Cleans the free space of one drive (no erase before it) and says what it came to, for the
// script tests and the benchmark that watch the clean from outside the process. It also says
// what the volume answered about itself and how many flushes the clean asked for: one for
// each whole block of a fill file and one at each fill file's end, one for each record file
// that took data.
//   clean_one_drive <drive root, e.g. S:\>
// It first prints what the volume answers about its device and attributes.
// Exits with 0 when the clean finished, 1 otherwise, 2 for a wrong call.
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>

#include "EraseRun.h"
#include "FreeSpaceClean.h"
#include "HeldFolder.h"
#include "ProgressView.h"
#include "SelectedPath.h"

namespace {

decltype(FillSystem::createKept) g_fillSystem_createKept;

struct Counts {
    HANDLE recordFile = nullptr;  // the record file made last (fill files stay open meanwhile)
    unsigned long long blockFlushes = 0;  // whole blocks written with something taken
    unsigned long long endFlushes = 0;    // fill files made
    unsigned long long recordFiles = 0;   // record files that took data
} g_counts;

BOOL WINAPI CountedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    const BOOL ok = WriteFile(file, data, length, written, overlapped);
    if (*written && file == g_counts.recordFile)
        ++g_counts.recordFiles;
    else if (*written && length == kFillBlockSize)
        ++g_counts.blockFlushes;
    return ok;
}

bool CountedCreate(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out)
{
    const bool made = CreateInside(folder, name, nameLength, out);
    g_counts.endFlushes += made ? 1 : 0;
    return made;
}

NTSTATUS CountedCreateKept(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out)
{
    const NTSTATUS status = g_fillSystem_createKept(folder, name, nameLength, out);
    g_counts.recordFile = out.get();
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: clean_one_drive <drive root>\n");
        return 2;
    }
    SelectedPath root;
    if (!ResolveSelectedPath(argv[1], root) || !root.root) {
        std::fprintf(stderr, "not a drive root: %ls\n", argv[1]);
        return 2;
    }
    {
        // What the volume says of itself, as the clean will ask it.
        UniqueHandle held;
        IO_STATUS_BLOCK io;
        FILE_FS_DEVICE_INFORMATION device{};
        union {
            FILE_FS_ATTRIBUTE_INFORMATION information;
            unsigned char bytes[sizeof(FILE_FS_ATTRIBUTE_INFORMATION) + 64 * sizeof(wchar_t)];
        } attributes{};
        if (OpenFolderByPath(root.nt, held)) {
            const NTSTATUS d =
                NtQueryVolumeInformationFile(held.get(), &io, &device, sizeof device, FileFsDeviceInformation);
            const NTSTATUS a = NtQueryVolumeInformationFile(held.get(), &io, &attributes, sizeof attributes,
                                                            FileFsAttributeInformation);
            std::printf("volume device 0x%lx type 0x%lx characteristics 0x%lx; attributes 0x%lx 0x%lx\n",
                        static_cast<unsigned long>(d), static_cast<unsigned long>(device.DeviceType),
                        static_cast<unsigned long>(device.Characteristics), static_cast<unsigned long>(a),
                        static_cast<unsigned long>(attributes.information.FileSystemAttributes));
        }
    }
    g_fillSystem.writeFile = CountedWrite;
    g_fillSystem.createInside = CountedCreate;
    g_fillSystem_createKept = g_fillSystem.createKept;
    g_fillSystem.createKept = CountedCreateKept;
    DriveCleanReport report;
    SilentProgressView view;
    RunControl control(view);
    CleanDrive(root.nt, root.display, control, report);
    std::printf("outcome %d quota %d\n", static_cast<int>(report.outcome), report.quotaLimited ? 1 : 0);
    std::printf("flushes fill %llu record %llu\n", g_counts.blockFlushes + g_counts.endFlushes,
                g_counts.recordFiles);
    return report.outcome == CleanOutcome::Finished ? 0 : 1;
}
