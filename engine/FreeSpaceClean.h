// After a drive's files are erased, what was deleted from it earlier still lies in its free
// space. The clean fills that space with chaotic data, in files of its own in a folder of its
// own in the drive's root: 16 MiB blocks, each forced to the device, until a file can grow no
// more (the last stretch in smaller pieces); then another file, until one takes (next to)
// nothing. A single
// file is not enough: FAT32 caps a file at 2^32 - 1 bytes (Microsoft's "Supported File
// Systems", File System Features and Limits), so a larger free space would stay as it was
// while the fill counted itself full; how the file system says no (ERROR_DISK_FULL,
// ERROR_FILE_TOO_LARGE, ...) is not documented per file system, so any refusal of a file
// that has grown moves the fill on to the next.
// Free clusters are not all: NTFS keeps a small file's data, and every file's name, inside
// the file's record in the MFT ("How NTFS Works", Master File Table), and a deleted file's
// record keeps both until the record is used again. So once the clusters are full (and
// while the fill files still hold them, so that the MFT cannot grow into them), small files
// are made in the same folder, each with a few hundred chaotic bytes that stay inside its
// record, until the file system refuses another: each takes a free record and writes it over.
// At the end every file goes the way an erased file goes: name scrubbed, moved to the fixed
// name, deleted through its handle; then the folder, the way the walk removes a folder it has
// emptied.
// Why a folder: the root of a system drive lets a standard user (and an administrator running
// unelevated, as Explorer runs) make folders in it but no files. Its default entries give
// Authenticated Users "Create folders / append data" on the root alone and Modify only on the
// subfolders and files made below it, inherit-only: the default permissions of the C: root
// as the DISA Windows 10 STIG's check of them lists them, "NT AUTHORITY\Authenticated
// Users:(AD)" and "NT AUTHORITY\Authenticated Users:(OI)(CI)(IO)(M)"; Users get read and
// execute, and only Administrators and SYSTEM full control. On a folder, FILE_APPEND_DATA is
// FILE_ADD_SUBDIRECTORY and FILE_WRITE_DATA is FILE_ADD_FILE ("File Access Rights
// Constants", Win32 docs), so a file created in the root is refused with ACCESS_DENIED while
// a folder is made. The new folder inherits the Modify entry as its own (container inherit,
// the inherit-only flag dropped: "ACE Inheritance Rules", Win32 docs), and Modify covers
// creating files in it, writing, renaming and deleting them, and deleting the folder itself.
// Wine checks no access entries; the decision rests on that documentation and is tested
// through the seams.
#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>

#include "Owners.h"
#include "SelectedPath.h"

class RunControl;

constexpr uint32_t kFillBlockSize = 0x1000000;

// What the clean takes from the system that a test must see refuse, cap or answer otherwise:
// a fill file's creation, its writes and the flushes that force them to the device; a record
// file's creation; what the volume says of itself (its device, its attributes, its size and
// the quota's share of it) and, on NTFS, the size of its MFT.
struct FillSystem {
    BOOL(WINAPI* writeFile)(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL(WINAPI* flushFileBuffers)(HANDLE file);
    bool (*createInside)(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out);
    // Creates a new file called name in folder for writing, shared with nobody, that stays
    // when its handle closes; the status says why not (STATUS_OBJECT_NAME_COLLISION: taken).
    NTSTATUS (*createKept)(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out);
    // Creates the clean's folder called name in folder, held for listing and relative opens,
    // shared for reading and writing but not deletion; the status says why not.
    NTSTATUS (*createFolder)(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out);
    NTSTATUS(NTAPI* queryVolume)(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                 FS_INFORMATION_CLASS informationClass);
    BOOL(WINAPI* deviceIoControl)(HANDLE file, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                                  LPDWORD returned, LPOVERLAPPED overlapped);
};
extern FillSystem g_fillSystem;

// How a drive's free-space clean ended.
enum class CleanOutcome {
    NotRun,         // no clean was due: not a drive, or a drive the user declined
    Finished,       // the free space was filled until the drive had none left
    Aborted,        // Cancel came before the drive was full (or before the clean began)
    CouldNotStart,  // no fill file (or no folder for it) could be made: a write-protected drive, a full root
    FailedPartway,  // the drive stopped taking data while it still had room, or a flush failed
    // Refused before anything was written:
    NetworkDrive,   // the volume lies on another machine: its free space is that machine's
    OpticalDrive,   // a CD, DVD or other optical disc
    ReadOnlyDrive,  // the device or the volume takes no writes
    CannotOpen,     // the drive's root could not be opened
    // Whatever the clean came to before, files it made (or its folder) could not all be removed.
    FilesLeft,
};

// Fills the free clusters, then the free MFT records, of the drive whose root folder is held,
// showing display in the detail line of control's view and the bytes filled on its bar. A
// network drive, an optical drive and a read-only one are refused before anything is
// written. An abort of the run ends the fill between blocks and between record files.
// Everything the clean made is deleted whatever happens, each file after its bytes were
// forced to the device (a fill file goes when its handle closes, even if the process ends
// first; record files, and at the end the folder, are reopened by name and checked to be the
// same object).
// quotaLimited, when given, tells whether quotas kept part of the volume's free space from
// this user.
CleanOutcome CleanFreeSpace(HANDLE root, const wchar_t* display, RunControl& control, bool* quotaLimited = nullptr);

// A selected drive's clean as it travels up to the end of the run: what it came to, and the
// drive's root as shown (C:\, \\server\share\).
struct DriveCleanReport {
    CleanOutcome outcome = CleanOutcome::NotRun;
    bool quotaLimited = false;  // quotas kept part of the free space out of the clean's reach
    wchar_t drive[kNtPathCapacity];
};

// Fills report with the drive (cut short if it does not fit) and the outcome.
void ReportClean(DriveCleanReport& report, const wchar_t* drive, CleanOutcome outcome, bool quotaLimited = false);

// The clean of a drive on its own (no erase before it): opens the root by its NT path
// (\??\C:\), cleans it and fills report; a root that cannot be opened is CannotOpen.
void CleanDrive(const wchar_t* ntRoot, const wchar_t* display, RunControl& control, DriveCleanReport& report);
