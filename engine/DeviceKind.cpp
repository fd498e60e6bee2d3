#include "DeviceKind.h"

#include <winioctl.h>

#include <cstddef>
#include <cwchar>

#include "ModuleText.h"
#include "Owners.h"
#include "SelectedPath.h"
#include "TextIds.h"

namespace {

enum class Answer {
    Yes,
    No,
    NoAnswer,  // the device or its driver does not know the question
    Failed,
};

// DEVICE_SEEK_PENALTY_DESCRIPTOR and DEVICE_TRIM_DESCRIPTOR (winioctl.h) share one layout: Version
// "contains the size of this structure ... will change as members are added", Size "the total
// size of the data returned ... may include data that follows this structure", then the one
// BOOLEAN. So a later, longer descriptor is read the same way; an answer whose returned
// length, Version or Size does not reach past the flag carries no flag and is not read.
struct FlagDescriptor {
    DWORD Version;
    DWORD Size;
    BOOLEAN Flag;
};
static_assert(offsetof(FlagDescriptor, Flag) == offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, IncursSeekPenalty), "");
static_assert(offsetof(FlagDescriptor, Flag) == offsetof(DEVICE_TRIM_DESCRIPTOR, TrimEnabled), "");
constexpr DWORD kFlagEnd = offsetof(FlagDescriptor, Flag) + sizeof(BOOLEAN);

Answer AskFlag(HANDLE volume, STORAGE_PROPERTY_ID property)
{
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = property;
    query.QueryType = PropertyStandardQuery;
    // Room for a longer descriptor than this one, as a later Windows may give.
    union {
        FlagDescriptor descriptor;
        unsigned char bytes[64];
    } answer = {};
    DWORD returned = 0;
    if (!g_deviceQuerySystem.deviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &answer,
                                             sizeof answer, &returned, nullptr)) {
        const DWORD error = GetLastError();
        // A driver that does not handle the property (or the request) says so with one of
        // these; Wine answers ERROR_NOT_SUPPORTED to both properties.
        return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ? Answer::NoAnswer : Answer::Failed;
    }
    if (returned < kFlagEnd || answer.descriptor.Version < kFlagEnd || answer.descriptor.Size < kFlagEnd)
        return Answer::Failed;
    return answer.descriptor.Flag ? Answer::Yes : Answer::No;
}

// The volume a Win32 path lies on: its device as CreateFileW opens it and its root as shown.
// False for a volume on the network, and for a path that names none.
bool FindVolume(const wchar_t* path, VolumeKinds::Volume& volume)
{
    SelectedPath selected;
    if (!ResolveSelectedPath(path, selected) || std::wcsncmp(selected.nt, L"\\??\\UNC\\", 8) == 0)
        return false;
    // The engine's resolved form, C:\data\name, for the Win32 calls below: a bare C:name is
    // C:\name to the engine, not a name in the drive's current folder.
    const wchar_t* win32 = selected.nt + 4;
    const wchar_t drive[] = {win32[0], L':', L'\\', L'\0'};
    if (GetDriveTypeW(drive) == DRIVE_REMOTE)
        return false;
    // A volume mounted on a folder of another: GetVolumePathNameW gives that folder, and the
    // volume's own name (\\?\Volume{...}\) opens the device once its backslash is gone (with it,
    // CreateFileW would open the volume's root folder).
    wchar_t root[MAX_PATH];
    if (!GetVolumePathNameW(win32, root, MAX_PATH))
        std::wmemcpy(root, drive, 4);
    if (root[0] == L'\\' && root[1] == L'\\')
        return false;  // a share reached through a mount point
    wchar_t name[64];
    const bool driveRoot = std::wcslen(root) == 3 && root[1] == L':';
    if (!driveRoot && GetVolumeNameForVolumeMountPointW(root, name, sizeof name / sizeof name[0])) {
        const size_t length = std::wcslen(name);
        if (length > 0 && name[length - 1] == L'\\')
            name[length - 1] = L'\0';
        std::wcsncpy(volume.device, name, sizeof volume.device / sizeof volume.device[0] - 1);
        volume.device[sizeof volume.device / sizeof volume.device[0] - 1] = L'\0';
        std::wcsncpy(volume.root, root, MAX_PATH - 1);
        volume.root[MAX_PATH - 1] = L'\0';
        return true;
    }
    std::swprintf(volume.device, sizeof volume.device / sizeof volume.device[0], L"\\\\.\\%lc:", win32[0]);
    std::wmemcpy(volume.root, drive, 4);
    return true;
}

}  // namespace

DeviceQuerySystem g_deviceQuerySystem = {CreateFileW, DeviceIoControl};

// The volume is opened with no access at all: IOCTL_STORAGE_QUERY_PROPERTY is defined with
// FILE_ANY_ACCESS (winioctl.h), and CreateFileW with zero access may still query a device's
// attributes (its documentation, dwDesiredAccess), so neither administrator rights nor another
// program's hold on the volume stand in the way. The storage drivers answer a property they do
// not handle with STATUS_INVALID_DEVICE_REQUEST or STATUS_NOT_SUPPORTED (the driver-side
// IOCTL_STORAGE_QUERY_PROPERTY page), ERROR_INVALID_FUNCTION and ERROR_NOT_SUPPORTED here.
DeviceKind QueryDeviceKind(const wchar_t* volume)
{
    UniqueFile device(g_deviceQuerySystem.createFile(volume, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                     OPEN_EXISTING, 0, nullptr));
    if (!device)
        return DeviceKind::Error;
    switch (AskFlag(device.get(), StorageDeviceSeekPenaltyProperty)) {
    case Answer::Yes:
        return DeviceKind::Rotational;
    case Answer::NoAnswer:
        return DeviceKind::Unknown;
    case Answer::Failed:
        return DeviceKind::Error;
    case Answer::No:
        break;
    }
    // Flash. Whether it trims decides only whether the erase asks for a trim: a device that
    // does not say is not asked.
    return AskFlag(device.get(), StorageDeviceTrimProperty) == Answer::Yes ? DeviceKind::FlashTrim
                                                                           : DeviceKind::FlashNoTrim;
}

DeviceKind VolumeKinds::For(const wchar_t* path)
{
    Volume found;
    if (!FindVolume(path, found))
        return DeviceKind::Unknown;
    for (size_t i = 0; i < m_count; ++i) {
        if (CompareStringOrdinal(m_volumes[i].device, -1, found.device, -1, TRUE) == CSTR_EQUAL)
            return m_volumes[i].kind;
    }
    found.kind = QueryDeviceKind(found.device);
    if (m_count < kVolumeLimit)
        m_volumes[m_count++] = found;
    return found.kind;
}

bool SelectionOnFlash(const PathList& selection)
{
    VolumeKinds kinds;
    for (const PathNode* node = selection.head.get(); node; node = node->next.get()) {
        if (IsFlash(kinds.For(node->path)))
            return true;
    }
    return false;
}

bool ComposeFlashNote(const VolumeKinds::Volume& volume, int32_t passSetting, wchar_t* line, size_t capacity)
{
    if (capacity == 0)
        return false;
    line[0] = L'\0';
    if (!IsFlash(volume.kind))
        return false;
    ModuleTexts words;
    const wchar_t* format = words.Add(IDS_FLASH_NOTE);
    const wchar_t* once = words.Add(IDS_FLASH_ONCE);
    const wchar_t* times = words.Add(IDS_FLASH_TIMES);
    const wchar_t* trimmedWords = words.Add(IDS_FLASH_TRIMMED);
    if (words.Failed())
        return false;
    wchar_t counted[32];
    const wchar_t* passes = once;
    if (passSetting >= 2 && passSetting <= 5) {
        std::swprintf(counted, sizeof counted / sizeof counted[0], times, static_cast<int>(passSetting));
        passes = counted;
    }
    const wchar_t* trimmed = volume.kind == DeviceKind::FlashTrim ? trimmedWords : L"";
    // Composed whole first (the root is at most MAX_PATH characters): a line that does not fit
    // is left out rather than shown cut short.
    wchar_t whole[MAX_PATH + 160];
    const int length = std::swprintf(whole, sizeof whole / sizeof whole[0], format, volume.root, passes, trimmed);
    if (length < 0 || static_cast<size_t>(length) >= capacity)
        return false;
    std::wmemcpy(line, whole, static_cast<size_t>(length) + 1);
    return true;
}
