// Erasing one file: overwrite it in place with chaotic data, rename it to the fixed name
// inside its own folder, delete it. Runs on the erase job's worker thread.
#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstdint>

#include "DeviceKind.h"
#include "EraseCodes.h"
#include "HeldFolder.h"
#include "ProgressView.h"

constexpr wchar_t kErasedFileName[] = L"this file has been erased.";

// Passes for a file of this size when the setting is automatic: 5, 3 or 1.
int AutoPassCount(uint64_t size);

// The pass count for a file of this size on this kind of device under the current
// PassCountSetting: the automatic setting takes one pass on flash, whatever the size (more
// passes only wear the device, and none reaches the copies it keeps elsewhere); a fixed count
// stays as set.
int PassCountFor(uint64_t size, DeviceKind device = DeviceKind::Unknown);

// What the overwriter takes from the system that a test may need to see refused or answered
// as Wine cannot: the flush that forces each pass to the device before the next pass and
// before the rename, the control call that decompresses a compressed file, and the listing
// and opening of a file's named data streams (Wine lists none and opens none relative to a
// file).
struct OverwriterSystem {
    BOOL(WINAPI* flushFileBuffers)(HANDLE file);
    BOOL(WINAPI* deviceIoControl)(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                  LPDWORD returned, LPOVERLAPPED overlapped);
    NTSTATUS(NTAPI* queryInformationFile)(HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                          FILE_INFORMATION_CLASS informationClass);
    NTSTATUS(NTAPI* createFile)(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                PLARGE_INTEGER allocationSize, ULONG fileAttributes, ULONG share, ULONG disposition,
                                ULONG options, PVOID eaBuffer, ULONG eaLength);
};
extern OverwriterSystem g_overwriterSystem;

// Erased also for a file whose deletion waits only for another program that holds it open
// (it goes when that program lets go); CannotOpen also for a compressed file that cannot be
// decompressed (left as it was found); WriteIncomplete also when bytes added meanwhile or a
// named stream could not be overwritten (the file stays).
// device is the kind of device the file's volume lies on, asked once per volume by the caller:
// it decides the automatic pass count and whether the overwritten data is trimmed.
// view shows the path and how far the overwrite has come.
// A selected file: path is looked up once, in its folder, and the file erased as that entry.
FileResult EraseFile(const wchar_t* path, ProgressView& view, DeviceKind device = DeviceKind::Unknown);

// The same for an entry that a listing of the held folder found (or a selected file's lookup);
// display is the path shown for it. With folder or entry null the file was not found: the
// path is shown and CannotOpen returned.
FileResult EraseFileEntry(HANDLE folder, const ListedEntry* entry, const wchar_t* display, ProgressView& view,
                          DeviceKind device = DeviceKind::Unknown);
