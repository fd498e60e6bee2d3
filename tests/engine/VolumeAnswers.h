// Answers a volume gives about itself, as the free-space clean asks them through g_fillSystem:
// the device it lies on, its attributes, its size with the quota's share, and the size of its
// MFT. Each answer the test leaves unset is the system's own.
#pragma once
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstdint>

#include "FreeSpaceClean.h"

struct VolumeAnswers {
    bool answerDevice = false;
    FILE_FS_DEVICE_INFORMATION device{};
    bool answerAttributes = false;
    ULONG attributes = 0;
    // Allocation units the volume has free beyond what this user may take; with
    // beyondUntilFull only while this user may still take some (a reserve the writes of
    // this process go into all the same, as root's on ext4).
    LONGLONG unitsBeyondQuota = 0;
    bool beyondUntilFull = false;
    // Records of an NTFS volume's MFT (of 1 KiB); 0 leaves the question to the system.
    uint64_t mftRecords = 0;
};
inline VolumeAnswers g_volumeAnswers;

inline NTSTATUS NTAPI AnsweredQueryVolume(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                          FS_INFORMATION_CLASS informationClass)
{
    if (informationClass == FileFsDeviceInformation && g_volumeAnswers.answerDevice) {
        *static_cast<FILE_FS_DEVICE_INFORMATION*>(information) = g_volumeAnswers.device;
        return 0;
    }
    const NTSTATUS status = NtQueryVolumeInformationFile(file, io, information, length, informationClass);
    if (informationClass == FileFsAttributeInformation && g_volumeAnswers.answerAttributes && status >= 0)
        static_cast<FILE_FS_ATTRIBUTE_INFORMATION*>(information)->FileSystemAttributes = g_volumeAnswers.attributes;
    if (informationClass == FileFsFullSizeInformation && status >= 0) {
        auto* size = static_cast<FILE_FS_FULL_SIZE_INFORMATION*>(information);
        if (!g_volumeAnswers.beyondUntilFull || size->CallerAvailableAllocationUnits.QuadPart > 0)
            size->ActualAvailableAllocationUnits.QuadPart += g_volumeAnswers.unitsBeyondQuota;
    }
    return status;
}

inline BOOL WINAPI AnsweredDeviceIoControl(HANDLE file, DWORD code, LPVOID in, DWORD inLength, LPVOID out,
                                           DWORD outLength, LPDWORD returned, LPOVERLAPPED overlapped)
{
    if (code != FSCTL_GET_NTFS_VOLUME_DATA || g_volumeAnswers.mftRecords == 0)
        return DeviceIoControl(file, code, in, inLength, out, outLength, returned, overlapped);
    NTFS_VOLUME_DATA_BUFFER data{};
    data.BytesPerSector = 512;
    data.BytesPerCluster = 4096;
    data.BytesPerFileRecordSegment = 1024;
    data.MftValidDataLength.QuadPart = static_cast<LONGLONG>(g_volumeAnswers.mftRecords * 1024);
    if (outLength < sizeof data) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *static_cast<NTFS_VOLUME_DATA_BUFFER*>(out) = data;
    *returned = sizeof data;
    return TRUE;
}

// Puts the answers in place; the test restores g_fillSystem itself.
inline void AnswerVolume(const VolumeAnswers& answers)
{
    g_volumeAnswers = answers;
    g_fillSystem.queryVolume = AnsweredQueryVolume;
    g_fillSystem.deviceIoControl = AnsweredDeviceIoControl;
}
