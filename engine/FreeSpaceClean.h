// After a drive's files are erased, what was deleted from it earlier still lies in its free
// space. The clean fills that space with chaotic data, in files of its own in the drive's
// root: 16 MiB blocks, each forced to the device, until a file can grow no more (the last
// stretch in smaller pieces); then another file, until one takes (next to) nothing. A single
// file is not enough: FAT32 caps a file at 2^32 - 1 bytes (Microsoft's "Supported File
// Systems", File System Features and Limits), so a larger free space would stay as it was
// while the fill counted itself full; how the file system says no (ERROR_DISK_FULL,
// ERROR_FILE_TOO_LARGE, ...) is not documented per file system, so any refusal of a file
// that has grown moves the fill on to the next. At the end every file goes the way an erased
// file goes: name scrubbed, moved to the fixed name, deleted through its handle.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "Owners.h"
#include "SelectedPath.h"

constexpr uint32_t kFillBlockSize = 0x1000000;

// What the clean takes from the system that a test must see refuse or cap: a fill file's
// creation, its writes and the flushes that force them to the device.
struct FillSystem {
    BOOL(WINAPI* writeFile)(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL(WINAPI* flushFileBuffers)(HANDLE file);
    bool (*createInside)(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out);
};
extern FillSystem g_fillSystem;

// How a drive's free-space clean ended.
enum class CleanOutcome {
    NotRun,         // no clean was due: not a drive, or a drive the user declined
    Finished,       // the free space was filled until the drive had none left
    Aborted,        // Cancel came before the drive was full (or before the clean began)
    CouldNotStart,  // no fill file could be made (a write-protected drive, a full root folder)
    FailedPartway,  // the drive stopped taking data while it still had room, or a flush failed
};

// Fills the free space of the drive whose root folder is held, showing display in the detail
// line. An abort ends the fill between blocks. The fill files are deleted whatever happens
// (each is made to go when its handle closes, even if the process ends first), each after its
// last bytes were forced to the device.
CleanOutcome CleanFreeSpace(HANDLE root, const wchar_t* display);

// A selected drive's clean as it travels up to the end of the run: what it came to, and the
// drive's root as shown (C:\, \\server\share\).
struct DriveCleanReport {
    CleanOutcome outcome = CleanOutcome::NotRun;
    wchar_t drive[kNtPathCapacity];
};

// Fills report with the drive (cut short if it does not fit) and the outcome.
void ReportClean(DriveCleanReport& report, const wchar_t* drive, CleanOutcome outcome);
