// What kind of device a volume lies on, as the device itself says: a disk that incurs a seek
// penalty (rotational), or one that does not (flash), and whether that one trims. Overwriting a
// file in place reaches what a flash device maps to the file now, not the older copies its
// wear levelling keeps elsewhere; the erase says so, takes one pass there under the automatic
// setting (more passes only wear the device) and asks the file system to trim what it wrote.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "PathList.h"

enum class DeviceKind {
    Unknown,      // the device gives no answer (or the path is on the network: not asked)
    Rotational,   // it incurs a seek penalty
    FlashTrim,    // no seek penalty, and trim is enabled
    FlashNoTrim,  // no seek penalty, and trim is not enabled (or not known)
    Error,        // the volume could not be opened or the answer was unusable; taken as Unknown
};

inline bool IsFlash(DeviceKind kind)
{
    return kind == DeviceKind::FlashTrim || kind == DeviceKind::FlashNoTrim;
}

// What the query takes from the system, so that a test can give the answers that Wine never
// gives (it answers ERROR_NOT_SUPPORTED to both questions): the volume's opening and the
// IOCTL_STORAGE_QUERY_PROPERTY calls on it.
struct DeviceQuerySystem {
    HANDLE(WINAPI* createFile)(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile);
    BOOL(WINAPI* deviceIoControl)(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                  LPDWORD returned, LPOVERLAPPED overlapped);
};
extern DeviceQuerySystem g_deviceQuerySystem;

// Asks the device of a volume, named as CreateFileW opens a volume (\\.\C:, or
// \\?\Volume{...} without the trailing backslash).
DeviceKind QueryDeviceKind(const wchar_t* volume);

// The kinds of the volumes a run's selected paths lie on, each volume asked once for the
// object's life however many paths lie on it.
class VolumeKinds {
public:
    struct Volume {
        wchar_t device[64];     // as opened: \\.\C: or \\?\Volume{...}
        wchar_t root[MAX_PATH]; // as shown: C:\ or the folder it is mounted on
        DeviceKind kind;
    };

    VolumeKinds() = default;
    VolumeKinds(const VolumeKinds&) = delete;
    VolumeKinds& operator=(const VolumeKinds&) = delete;

    // The kind of the volume the selected path lies on (in any spelling the engine resolves).
    // A path on the network, or one that cannot be resolved, is Unknown without asking.
    DeviceKind For(const wchar_t* path);

    size_t Count() const { return m_count; }
    const Volume& At(size_t index) const { return m_volumes[index]; }

private:
    static constexpr size_t kVolumeLimit = 16;  // beyond it a volume is asked again each time
    Volume m_volumes[kVolumeLimit];
    size_t m_count = 0;
};

// Whether any selected path lies on flash: for the question asked before a run.
bool SelectionOnFlash(const PathList& selection);

// The run's last word on one flash volume, into line (capacity characters, terminator
// included): what was done there under the pass setting (0 automatic, or the fixed count) and
// what may remain. False, with line empty, for a volume that is not flash or a line that would
// not fit whole.
bool ComposeFlashNote(const VolumeKinds::Volume& volume, int32_t passSetting, wchar_t* line, size_t capacity);
