#include "FreeSpaceClean.h"

#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "ChaoticGenerator.h"
#include "ChunkFiller.h"
#include "EngineTestHooks.h"
#include "EraseRun.h"
#include "FileOverwriter.h"
#include "HeldFolder.h"
#include "IndexSlack.h"
#include "NameScrub.h"
#include "Owners.h"
#include "ProgressMeter.h"
#include "ProgressView.h"

namespace {

constexpr size_t kFillNameLength = 24;
// The clean's folder in the root: a name as long as a fill file's.
constexpr size_t kFolderNameLength = kFillNameLength;
// Names of one character repeated, as scrubbed names are: one of them is free in any folder.
// Further files (and a folder whose first names are taken) take the same names with a count
// at their end.
constexpr wchar_t kFillCharacters[] = L"ABCDEFGHJ";
constexpr unsigned kFillCharacterCount = sizeof kFillCharacters / sizeof kFillCharacters[0] - 1;
// Names tried for one fill file (or the folder) before the clean gives up on making it.
constexpr unsigned kFillNameTries = 64;
// 16 TiB at FAT32's 4 GiB a file, more than any FAT32 volume holds; a file system that needs
// more files than this for its free space has the clean end as failed, not run on and on.
constexpr size_t kMostFillFiles = 4096;
// Below a sector no write fills anything a file system could still hand out.
constexpr uint32_t kSmallestPiece = 512;

// The record files: short names (each also takes an entry in the root's index), and data that
// stays inside a record of 1 KiB, NTFS's usual record size: the record's header, standard
// information, file name (of 8 characters) and data attribute headers take under 300 bytes
// of it.
constexpr size_t kRecordNameLength = 8;
constexpr uint32_t kRecordDataSize = 512;
// The free records can be no more than all the records of the MFT when the clean begins
// (FSCTL_GET_NTFS_VOLUME_DATA: MftValidDataLength / BytesPerFileRecordSegment); the record
// phase makes at most that many files, and never more than this (64 Mi records are an MFT of
// 64 GiB). Where the volume does not say (FAT, exFAT, ext4 under Wine: file systems that keep
// no file's data in its record), it makes at most kRecordFilesUnsized.
constexpr uint64_t kMostRecordFiles = uint64_t(1) << 26;
constexpr uint64_t kRecordFilesUnsized = 65536;
// Every record file also takes an entry in the root's index, and an index that has filled
// its blocks needs a new cluster (of the index allocation) for the next entry: on a volume
// whose clusters are all taken, creation would be refused long before the free records are.
// So before the record phase on NTFS the fill gives back this much of its own space
// (clusters that hold its chaotic data, already forced to the device: nothing of the user's
// comes back with them): 128 bytes a record of the MFT (an index entry of an 8-character
// name takes about 100, and index blocks are not kept full), at least kLeastIndexReserve,
// at most kMostIndexReserve.
// When the free records run out first, NTFS extends the MFT into the same space, so the
// reserve also bounds how far the record phase can grow the MFT.
constexpr uint64_t kIndexReservePerRecord = 128;
constexpr uint64_t kLeastIndexReserve = 256 * 1024;
constexpr uint64_t kMostIndexReserve = 64 * 1024 * 1024;
// FILE_REMOTE_DEVICE and FILE_READ_ONLY_DEVICE, device characteristics of wdm.h.
constexpr ULONG kRemoteDevice = 0x00000010;
constexpr ULONG kReadOnlyDevice = 0x00000002;
constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);
// The fill's data comes from a chunk filler whose plan never runs out: no volume takes 2^62
// bytes, and the filler fills only the few blocks ahead of the writes that its ring holds.
constexpr uint64_t kEndlessPlan = uint64_t(1) << 62;
static_assert(kChunkSize == kFillBlockSize, "a filled chunk is a fill block");

bool DiskFull(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// The name numbered number of length characters (name holds one more): the first ones one
// character repeated, then the same with a count at their end.
void CountedName(unsigned number, wchar_t* name, size_t length)
{
    std::wmemset(name, kFillCharacters[number % kFillCharacterCount], length);
    name[length] = L'\0';
    size_t at = length;
    for (unsigned round = number / kFillCharacterCount; round != 0 && at > 0; round /= 10)
        name[--at] = static_cast<wchar_t>(L'0' + round % 10);
}

void FillName(unsigned number, wchar_t (&name)[kFillNameLength + 1])
{
    CountedName(number, name, kFillNameLength);
}

struct FillFile {
    UniqueHandle handle;
    FillFile* next = nullptr;
};

// The fill files made so far, all held open to the end: each keeps its space taken while the
// next one fills the rest. They go together, whichever way the clean ends.
class FillFiles {
public:
    explicit FillFiles(HANDLE root) : m_root(root) {}
    FillFiles(const FillFiles&) = delete;
    FillFiles& operator=(const FillFiles&) = delete;
    ~FillFiles() { RemoveAll(); }

    // Makes the next file in the root; false when none could be made (or held).
    bool Add()
    {
        FillFile* file = new (std::nothrow) FillFile;
        if (!file)
            return false;
        wchar_t name[kFillNameLength + 1];
        for (unsigned tries = 0; tries < kFillNameTries && !file->handle; ++tries) {
            FillName(m_nextName++, name);
            g_fillSystem.createInside(m_root, name, kFillNameLength, file->handle);
        }
        if (!file->handle) {
            delete file;
            return false;
        }
        if (m_tail)
            m_tail->next = file;
        else
            m_head = file;
        m_tail = file;
        ++m_count;
        return true;
    }
    HANDLE Last() const { return m_tail->handle.get(); }
    size_t Count() const { return m_count; }

    // Gives back up to bytes of the files' ends to the volume.
    void Release(uint64_t bytes)
    {
        for (FillFile* file = m_head; file && bytes; file = file->next) {
            LARGE_INTEGER size;
            if (!GetFileSizeEx(file->handle.get(), &size) || size.QuadPart <= 0)
                continue;
            const uint64_t had = static_cast<uint64_t>(size.QuadPart);
            FILE_END_OF_FILE_INFO end;
            end.EndOfFile.QuadPart = static_cast<LONGLONG>(had > bytes ? had - bytes : 0);
            if (SetFileInformationByHandle(file->handle.get(), FileEndOfFileInfo, &end, sizeof end))
                bytes -= had - static_cast<uint64_t>(end.EndOfFile.QuadPart);
        }
    }

    // Each file as an erased file goes: its name scrubbed, moved to the fixed name, deleted
    // through its handle. One at a time, since the fixed name holds one file. First every file
    // gives its clusters back (they hold nothing but the fill's data, already forced to the
    // device): a rename and a deletion change the folder's index, and on a volume the record
    // phase has filled up again a file system may need a cluster for that. Measured on a full
    // NTFS image under ntfs-3g: without it the fill files and the record file stayed in the
    // clean's folder (renames and deletions refused), where in the root they had gone.
    void RemoveAll()
    {
        Release(~uint64_t(0));
        while (m_head) {
            FillFile* file = m_head;
            m_head = file->next;
            ScrubbedName scrubbed;
            ScrubName(file->handle.get(), m_root, kFillNameLength, scrubbed);
            RenameInside(file->handle.get(), m_root, kErasedFileName);
            MarkForDeletion(file->handle.get());
            delete file;
        }
        m_tail = nullptr;
        m_count = 0;
    }

private:
    HANDLE m_root;
    FillFile* m_head = nullptr;
    FillFile* m_tail = nullptr;
    size_t m_count = 0;
    unsigned m_nextName = 0;
};

// The fill's chaotic data, filled ahead of the writes on threads of their own as a file's
// erase has it (ChunkFiller): filling a 16 MiB block on the writing thread takes about as long
// as the system takes to write it, and the fill then ran at a fraction of a plain fill's speed.
// One unbroken stream from the process's generator: every block is new, and a piece below a
// block is cut from the block in hand just past the last piece cut from it (a new block when
// it has no room left), so no stretch of bytes is ever written twice and a device that keeps
// one copy of equal blocks, or compresses them, must still store all of it.
class FillData {
public:
    FillData() = default;
    FillData(const FillData&) = delete;
    FillData& operator=(const FillData&) = delete;

    // False when not even one buffer could be had.
    bool Start() { return m_filler.Start(ErasePlan{kEndlessPlan, 1}); }
    // A whole block never handed out before.
    const uint8_t* Block()
    {
        Take();
        m_used = kFillBlockSize;
        return m_current;
    }
    // length bytes (below a block) never handed out before.
    const uint8_t* Piece(uint32_t length)
    {
        if (!m_current || kFillBlockSize - m_used < length) {
            Take();
            m_used = 0;
        }
        const uint8_t* piece = m_current + m_used;
        m_used += length;
        return piece;
    }
    // The fill threads end and the buffers go; the process's generator goes on from there.
    void Stop()
    {
        m_filler.Stop();
        m_current = nullptr;
    }

private:
    void Take()
    {
        if (m_current)
            m_filler.BlockWritten();
        m_current = m_filler.Next();
    }

    ChunkFiller m_filler;
    const uint8_t* m_current = nullptr;
    uint32_t m_used = 0;
};

enum class FileStop { CannotGrow, Aborted, FlushFailed };

// Writes chaotic data into one file until it can grow no more, whatever the reason the file
// system gives (the disk is full, the file is as large as the file system allows), or an
// abort comes. Whole blocks are forced to the device one by one; when a block no longer fits,
// the rest is taken in halves of it. took and error tell how much the file took and the last
// refusal.
FileStop FillOneFile(HANDLE file, FillData& data, const RunControl& control, ProgressMeter& meter, uint64_t& filled,
                     uint64_t& took, DWORD& error)
{
    uint32_t length = kFillBlockSize;
    while (!control.Aborted()) {
        const uint8_t* bytes = length == kFillBlockSize ? data.Block() : data.Piece(length);
        DWORD written = 0;
        const BOOL ok = g_fillSystem.writeFile(file, bytes, length, &written, nullptr);
        // A short write without an error is how a file system says that it is full.
        const DWORD refusal = ok ? ERROR_DISK_FULL : GetLastError();
        if (written) {
            if (length == kFillBlockSize && !g_fillSystem.flushFileBuffers(file))
                return FileStop::FlushFailed;
            filled += written;
            took += written;
            meter.Add(written);
            if (g_engineTestHooks.freeSpaceFilled)
                g_engineTestHooks.freeSpaceFilled(g_engineTestHooks.context, filled);
        }
        if (ok && written == length)
            continue;
        error = refusal;
        // A short write put all that fitted: smaller pieces would ask again of a file system
        // that has just said it has no room. Measured with fusefat (FAT32 through FUSE): the
        // pieces asked after a short write were "taken" in clusters it does not have, written
        // past the end of its image, or over a folder's entries.
        if ((ok && written != 0) || length <= kSmallestPiece)
            return FileStop::CannotGrow;
        length /= 2;
    }
    return FileStop::Aborted;
}

// One record file as made: its number (its name) and the file system's number for it, which
// it must still show when it is opened again to go.
struct RecordFile {
    uint64_t id;
    unsigned number;
};

// The record files made so far. Each is closed once its data is written and forced to the
// device, and opened again by its name to go: a free record is taken by the file, not by a
// handle, and the records can be hundreds of thousands (an MFT of a million records is a
// volume of a few hundred thousand files), more handles than a process should hold: every
// open file holds memory of the system's (its file object and control block), and under Wine
// every handle to a file holds a Unix descriptor, of which a process gets 1024 by default.
// The price: a record file is not made to go when the process ends (a fill file is); one
// left by a process that ended in the middle is an ordinary small file of chaotic bytes.
class RecordFiles {
public:
    explicit RecordFiles(HANDLE root) : m_root(root) {}
    RecordFiles(const RecordFiles&) = delete;
    RecordFiles& operator=(const RecordFiles&) = delete;
    ~RecordFiles() { RemoveAll(); }

    // Room for one more; false without memory for it.
    bool MakeRoom()
    {
        if (m_count < m_capacity)
            return true;
        const size_t capacity = m_capacity ? m_capacity * 2 : 1024;
        RecordFile* grown = static_cast<RecordFile*>(std::realloc(m_files.get(), capacity * sizeof(RecordFile)));
        if (!grown)
            return false;
        m_files.release();
        m_files.reset(grown);
        m_capacity = capacity;
        return true;
    }
    // After MakeRoom said true.
    void Add(unsigned number, uint64_t id) { m_files.get()[m_count++] = RecordFile{id, number}; }
    size_t Count() const { return m_count; }

    // Each as an erased file goes: opened by its name, checked to be the file that was made,
    // its name scrubbed, moved to the fixed name, deleted. True when every one went.
    bool RemoveAll()
    {
        bool all = true;
        for (size_t i = 0; i < m_count; ++i)
            all = Remove(m_files.get()[i]) && all;
        m_count = 0;
        return all;
    }

private:
    bool Remove(const RecordFile& file)
    {
        wchar_t name[kRecordNameLength + 1];
        CountedName(file.number, name, kRecordNameLength);
        const ItemIdentity identity{file.id, FILE_ATTRIBUTE_ARCHIVE, 0};
        HeldItem item;
        if (!OpenListed(m_root, name, kRecordNameLength, identity, FILE_READ_ATTRIBUTES, item) || !item.canDelete)
            return false;
        ScrubbedName scrubbed;
        ScrubName(item.handle.get(), m_root, kRecordNameLength, scrubbed);
        const wchar_t* last = scrubbed.length ? scrubbed.text : name;
        size_t lastLength = scrubbed.length ? scrubbed.length : kRecordNameLength;
        if (RenameInside(item.handle.get(), m_root, kErasedFileName)) {
            last = kErasedFileName;
            lastLength = std::wcslen(kErasedFileName);
        }
        if (!MarkForDeletion(item.handle.get()))
            return false;
        // A deletion asked for may still not happen when the handle closes: under Wine the
        // name is unlinked then, and a file system may refuse that.
        item.handle.reset();
        return !StillPresent(m_root, last, lastLength, identity);
    }

    HANDLE m_root;
    UniqueMalloc<RecordFile> m_files;
    size_t m_count = 0;
    size_t m_capacity = 0;
};

NTSTATUS CreateKept(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out)
{
    return CreateRelative(folder, name, nameLength, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                          FILE_ATTRIBUTE_ARCHIVE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
                          out);
}

NTSTATUS CreateFolder(HANDLE parent, const wchar_t* name, size_t nameLength, UniqueHandle& out)
{
    // The access the walk holds a folder with (OpenFolderByPath), the same sharing.
    return CreateRelative(parent, name, nameLength,
                          FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                          FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, out);
}

uint64_t IdOf(HANDLE file)
{
    IO_STATUS_BLOCK io;
    FILE_INTERNAL_INFORMATION internal;
    if (!NT_SUCCESS(NtQueryInformationFile(file, &io, &internal, sizeof internal, FileInternalInformation)))
        return 0;
    return static_cast<uint64_t>(internal.IndexNumber.QuadPart);
}

bool FullSizeOf(HANDLE root, FILE_FS_FULL_SIZE_INFORMATION& size)
{
    IO_STATUS_BLOCK io;
    return NT_SUCCESS(g_fillSystem.queryVolume(root, &io, &size, sizeof size, FileFsFullSizeInformation));
}

uint64_t UnitsToBytes(const LARGE_INTEGER& units, const FILE_FS_FULL_SIZE_INFORMATION& size)
{
    return static_cast<uint64_t>(units.QuadPart) * size.SectorsPerAllocationUnit * size.BytesPerSector;
}

// The smallest share of the volume a file can take (a cluster): a file that took less has
// found no more room. What a new file takes below it may be data kept in the file's own
// record, which fills no free cluster (the record phase is there for those).
uint64_t AllocationUnitOf(HANDLE root)
{
    FILE_FS_FULL_SIZE_INFORMATION size;
    const uint64_t unit = FullSizeOf(root, size) ? static_cast<uint64_t>(size.SectorsPerAllocationUnit) *
                                                       size.BytesPerSector
                                                 : 0;
    return unit == 0 || unit > kFillBlockSize ? 4096 : unit;
}

bool VolumeFull(HANDLE root)
{
    FILE_FS_FULL_SIZE_INFORMATION size;
    return FullSizeOf(root, size) && size.CallerAvailableAllocationUnits.QuadPart == 0;
}

// Why the volume's free space is not for the clean to fill, asked through the held root
// before anything is written; NotRun when nothing stands in the way. FileFsDeviceInformation
// answers the type of the device the volume lies on and its characteristics ([MS-FSCC]
// FileFsDeviceInformation; the DEVICE_OBJECT characteristics of wdm.h: a redirected
// volume carries FILE_REMOTE_DEVICE, a CD FILE_READ_ONLY_DEVICE); FileFsAttributeInformation
// says whether the volume itself was mounted read-only (FILE_READ_ONLY_VOLUME, [MS-FSCC]
// FileFsAttributeInformation). A network drive's free space is the server's, shared with its other users and kept
// in whatever the server's file system is: a fill there reaches nothing of this machine and
// fills another's disk. A question the volume does not answer refuses nothing: the fill then
// finds out for itself, and a volume that takes no file ends as CouldNotStart.
CleanOutcome RefusalOf(HANDLE root)
{
    IO_STATUS_BLOCK io;
    FILE_FS_DEVICE_INFORMATION device;
    if (NT_SUCCESS(g_fillSystem.queryVolume(root, &io, &device, sizeof device, FileFsDeviceInformation))) {
        const DEVICE_TYPE type = device.DeviceType;
        if ((device.Characteristics & kRemoteDevice) || type == FILE_DEVICE_NETWORK ||
            type == FILE_DEVICE_NETWORK_FILE_SYSTEM || type == FILE_DEVICE_NETWORK_REDIRECTOR ||
            type == FILE_DEVICE_DFS)
            return CleanOutcome::NetworkDrive;
        if (type == FILE_DEVICE_CD_ROM || type == FILE_DEVICE_CD_ROM_FILE_SYSTEM || type == FILE_DEVICE_DVD)
            return CleanOutcome::OpticalDrive;
        if (device.Characteristics & kReadOnlyDevice)
            return CleanOutcome::ReadOnlyDrive;
    }
    union {
        FILE_FS_ATTRIBUTE_INFORMATION information;
        unsigned char bytes[sizeof(FILE_FS_ATTRIBUTE_INFORMATION) + 64 * sizeof(wchar_t)];
    } attributes;
    // The name of the file system may not fit; the attributes before it are there all the same.
    const NTSTATUS status =
        g_fillSystem.queryVolume(root, &io, &attributes, sizeof attributes, FileFsAttributeInformation);
    if ((NT_SUCCESS(status) || status == kBufferOverflow) &&
        (attributes.information.FileSystemAttributes & FILE_READ_ONLY_VOLUME))
        return CleanOutcome::ReadOnlyDrive;
    return CleanOutcome::NotRun;
}

// How many records the volume's MFT has (in use and free); 0 where the volume does not say:
// FSCTL_GET_NTFS_VOLUME_DATA is answered for an open of any file or folder of an NTFS volume
// ([MS-FSA] 2.1.5.10.11), and failed by other file systems.
uint64_t MftRecordsOf(HANDLE root)
{
    NTFS_VOLUME_DATA_BUFFER data;
    DWORD returned = 0;
    if (!g_fillSystem.deviceIoControl(root, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &data, sizeof data, &returned,
                                      nullptr) ||
        returned < sizeof data || data.BytesPerFileRecordSegment == 0 || data.MftValidDataLength.QuadPart <= 0)
        return 0;
    return static_cast<uint64_t>(data.MftValidDataLength.QuadPart) / data.BytesPerFileRecordSegment;
}

// Whether the volume names itself NTFS ([MS-FSCC] 2.5.1 FileFsAttributeInformation): the file
// system that keeps small files' data, and every file's name, in records of its MFT. Elsewhere
// (FAT, exFAT) a deleted file's name lies in its own folder's entries, which files made in the
// clean's folder never reach, and its data in clusters, which the fill has reached: the record
// phase is left out there. (Under Wine every volume names itself NTFS.) A volume that does not
// answer is taken as NTFS: the record phase costs little where it reaches nothing.
bool NamesItselfNtfs(HANDLE root)
{
    union {
        FILE_FS_ATTRIBUTE_INFORMATION information;
        unsigned char bytes[sizeof(FILE_FS_ATTRIBUTE_INFORMATION) + 16 * sizeof(wchar_t)];
    } attributes;
    IO_STATUS_BLOCK io;
    const NTSTATUS status =
        g_fillSystem.queryVolume(root, &io, &attributes, sizeof attributes, FileFsAttributeInformation);
    if (!NT_SUCCESS(status))
        return true;
    const wchar_t kNtfs[] = L"NTFS";
    const ULONG nameBytes = attributes.information.FileSystemNameLength;
    return nameBytes == sizeof kNtfs - sizeof(wchar_t) &&
           std::wmemcmp(attributes.information.FileSystemName, kNtfs, nameBytes / sizeof(wchar_t)) == 0;
}

// The clusters: fill files one after another until one takes less than a cluster. Full when
// the last one stopped because the drive was full (or the drive says it has no room left); a
// file that stops for any other reason is followed by the next, since one file's limit is
// not the drive's. The files stay held for the record phase.
CleanOutcome FillClusters(HANDLE root, FillFiles& files, FillData& data, const RunControl& control,
                          ProgressMeter& meter)
{
    const uint64_t unit = AllocationUnitOf(root);
    uint64_t filled = 0;
    for (;;) {
        if (files.Count() == kMostFillFiles)
            return CleanOutcome::FailedPartway;
        if (!files.Add()) {
            if (files.Count() == 0)
                return CleanOutcome::CouldNotStart;
            return VolumeFull(root) ? CleanOutcome::Finished : CleanOutcome::FailedPartway;
        }
        uint64_t took = 0;
        DWORD error = 0;
        const FileStop stop = FillOneFile(files.Last(), data, control, meter, filled, took, error);
        // The pieces below a block, and whatever an abort left, reach the device before the
        // file goes: a file deleted with its last data still in the cache need never write it.
        const bool flushed = stop != FileStop::FlushFailed && g_fillSystem.flushFileBuffers(files.Last());
        if (stop == FileStop::Aborted)
            return CleanOutcome::Aborted;
        if (!flushed)
            return CleanOutcome::FailedPartway;
        if (took >= unit)
            continue;
        if (DiskFull(error) || VolumeFull(root))
            return CleanOutcome::Finished;
        return filled == 0 ? CleanOutcome::CouldNotStart : CleanOutcome::FailedPartway;
    }
}

// The free records: small files until the file system takes no more (a creation refused for
// any reason but a taken name, or a write it does not take whole), or most of them are made.
// Each file's data is forced to the device before the next one is made: a file deleted with
// its data still in the cache need never write its record.
CleanOutcome FillRecords(HANDLE folder, RecordFiles& records, uint64_t most, const RunControl& control,
                         ProgressMeter& meter)
{
    uint8_t buffer[kRecordDataSize];
    unsigned number = 0;
    while (records.Count() < most) {
        if (control.Aborted())
            return CleanOutcome::Aborted;
        if (!records.MakeRoom())
            return CleanOutcome::FailedPartway;
        UniqueHandle file;
        NTSTATUS status = kNameCollision;
        wchar_t name[kRecordNameLength + 1];
        for (unsigned tries = 0; tries < kFillNameTries && status == kNameCollision; ++tries) {
            CountedName(number++, name, kRecordNameLength);
            status = g_fillSystem.createKept(folder, name, kRecordNameLength, file);
        }
        if (!NT_SUCCESS(status))
            return CleanOutcome::Finished;
        records.Add(number - 1, IdOf(file.get()));
        FillChaoticBytes(buffer, kRecordDataSize);
        DWORD written = 0;
        const BOOL ok = g_fillSystem.writeFile(file.get(), buffer, kRecordDataSize, &written, nullptr);
        if (written && !g_fillSystem.flushFileBuffers(file.get()))
            return CleanOutcome::FailedPartway;
        meter.Add(written);
        if (g_engineTestHooks.recordFileWritten)
            g_engineTestHooks.recordFileWritten(g_engineTestHooks.context, records.Count());
        if (!ok || written < kRecordDataSize)
            return CleanOutcome::Finished;
    }
    return CleanOutcome::Finished;
}

// The clean's folder in the root, made before anything else and removed after everything in
// it. It is held as the walk holds a folder (listing and relative opens, deletion not shared,
// so that nobody moves or deletes it meanwhile) and at the end reopened by its name, checked
// to be the folder that was made, emptied as far as the clean could, scrubbed of its name and
// removed as the walk removes a folder it has emptied. A folder that keeps something (a file
// another program put in place of a record file) stays with its name. A process that ends in
// the middle leaves the folder behind, empty but for record files: the fill files go with
// their handles.
class CleanFolder {
public:
    explicit CleanFolder(HANDLE root) : m_root(root) {}
    CleanFolder(const CleanFolder&) = delete;
    CleanFolder& operator=(const CleanFolder&) = delete;

    // Makes the folder under the first free name; false when none could be made.
    bool Make()
    {
        NTSTATUS status = kNameCollision;
        for (unsigned number = 0; number < kFillNameTries && status == kNameCollision; ++number) {
            CountedName(number, m_name, kFolderNameLength);
            status = g_fillSystem.createFolder(m_root, m_name, kFolderNameLength, m_hold);
        }
        if (!NT_SUCCESS(status))
            return false;
        m_identity = ItemIdentity{IdOf(m_hold.get()), FILE_ATTRIBUTE_DIRECTORY, 0};
        // What was made must be a plain folder: a folder created new is one, whatever stood
        // behind the name a moment before.
        if (!StillTheListedItem(m_hold.get(), m_identity, nullptr)) {
            m_hold.reset();
            return false;
        }
        return true;
    }
    HANDLE Handle() const { return m_hold.get(); }

    // True when the folder is gone.
    bool Remove()
    {
        // The hold shares no deletion, so an open with DELETE would conflict with it: it goes
        // first.
        m_hold.reset();
        HeldItem folder;
        if (!OpenListed(m_root, m_name, kFolderNameLength, m_identity, DELETE | FILE_READ_ATTRIBUTES, folder) ||
            !FolderIsEmpty(folder.handle.get()))
            return false;
        ScrubbedName scrubbed;
        scrubbed.length = 0;
        ScrubName(folder.handle.get(), m_root, kFolderNameLength, scrubbed);
        if (!MarkForDeletion(folder.handle.get()))
            return false;
        folder.handle.reset();
        const wchar_t* name = scrubbed.length ? scrubbed.text : m_name;
        const size_t nameLength = scrubbed.length ? scrubbed.length : kFolderNameLength;
        return !StillPresent(m_root, name, nameLength, m_identity);
    }

private:
    HANDLE m_root;
    UniqueHandle m_hold;
    ItemIdentity m_identity{};
    wchar_t m_name[kFolderNameLength + 1] = {};
};

// The clusters, then (once they are all taken) the records, in files inside folder;
// everything made goes at the end, the fill files first. FilesLeft when one of them could not
// be removed.
CleanOutcome FillInside(HANDLE root, HANDLE folder, const RunControl& control, ProgressMeter& meter,
                        uint64_t mftRecords, bool& outOfReach)
{
    FillData data;
    if (!data.Start())
        return CleanOutcome::CouldNotStart;
    FillFiles files(folder);
    CleanOutcome outcome = FillClusters(root, files, data, control, meter);
    // The fill threads and their buffers are not needed past the clusters.
    data.Stop();
    // Once this user can take no more, free space the volume still has is out of the clean's
    // reach (quotas, [MS-FSCC] FileFsFullSizeInformation: CallerAvailableAllocationUnits
    // against ActualAvailableAllocationUnits). Asked now, while the fill holds the clusters,
    // not before: space that only seemed out of reach at the start and was filled all the
    // same (a reserve the process may write into) is no loss to speak of.
    FILE_FS_FULL_SIZE_INFORMATION size;
    outOfReach = outcome == CleanOutcome::Finished && FullSizeOf(root, size) &&
                 size.ActualAvailableAllocationUnits.QuadPart > size.CallerAvailableAllocationUnits.QuadPart;
    if (outcome != CleanOutcome::Finished || !NamesItselfNtfs(root))
        return outcome;
    // Only where the volume has an MFT to fill: elsewhere the reserve would only be filled
    // again by record files, at a cluster each. The record files' entries go into the clean's
    // folder's index, which on a full volume has to grow just as the root's would: from the
    // folder's own record into index blocks of the space given back here, at the same cost a
    // name.
    if (mftRecords)
        files.Release(std::min(std::max(mftRecords * kIndexReservePerRecord, kLeastIndexReserve), kMostIndexReserve));
    RecordFiles records(folder);
    outcome = FillRecords(folder, records,
                          mftRecords ? std::min(mftRecords, kMostRecordFiles) : kRecordFilesUnsized, control,
                          meter);
    // The fill files go first: on a full volume a file system may refuse to rename a file, or
    // to delete it (ntfs-3g refuses both with "disk full": its index has to change), and
    // the record files are small and many.
    files.RemoveAll();
    return records.RemoveAll() ? outcome : CleanOutcome::FilesLeft;
}

// Everything goes into the clean's own folder (see the header: a standard user may make
// folders in the root of a system drive, but no files), which goes last.
CleanOutcome FillFreeSpace(HANDLE root, const RunControl& control, ProgressMeter& meter, uint64_t mftRecords,
                           bool& outOfReach)
{
    ReseedFromClock();
    CleanFolder folder(root);
    if (!folder.Make())
        return CleanOutcome::CouldNotStart;
    const CleanOutcome outcome = FillInside(root, folder.Handle(), control, meter, mftRecords, outOfReach);
    return folder.Remove() ? outcome : CleanOutcome::FilesLeft;
}

}  // namespace

FillSystem g_fillSystem = {WriteFile,  FlushFileBuffers,  CreateInside, CreateKept,
                           CreateFolder, NtQueryVolumeInformationFile, DeviceIoControl};

CleanOutcome CleanFreeSpace(HANDLE root, const wchar_t* display, RunControl& control, bool* quotaLimited)
{
    if (quotaLimited)
        *quotaLimited = false;
    const CleanOutcome refusal = RefusalOf(root);
    if (refusal != CleanOutcome::NotRun)
        return refusal;
    control.View().SetDetailText(display);
    // The fill takes what this user may take (CallerAvailableAllocationUnits, quotas
    // included); what the volume still has free when that is taken is out of reach, and the
    // last words say so.
    FILE_FS_FULL_SIZE_INFORMATION size;
    const bool sized = FullSizeOf(root, size);
    // The bar counts the bytes written: the free space found when the clean began, and for
    // the records as much as files for all the MFT's records would write (where the volume
    // says how many it has). Full when the clean ran to its end, however the free space moved
    // meanwhile; where it stopped after an abort or a failure.
    const uint64_t mftRecords = MftRecordsOf(root);
    const uint64_t free = sized ? UnitsToBytes(size.CallerAvailableAllocationUnits, size) : 0;
    ProgressMeter meter(control.View(), free + std::min(mftRecords, kMostRecordFiles) * kRecordDataSize);
    bool outOfReach = false;
    const CleanOutcome outcome = FillFreeSpace(root, control, meter, mftRecords, outOfReach);
    if (quotaLimited)
        *quotaLimited = outOfReach;
    if (outcome == CleanOutcome::Finished)
        OverwriteIndexSlack(root, control);
    if (outcome == CleanOutcome::Finished)
        meter.Complete();
    else
        meter.Finish();
    return outcome;
}

void ReportClean(DriveCleanReport& report, const wchar_t* drive, CleanOutcome outcome, bool quotaLimited)
{
    const size_t capacity = sizeof report.drive / sizeof report.drive[0];
    const size_t length = std::min(std::wcslen(drive), capacity - 1);
    std::wmemcpy(report.drive, drive, length);
    report.drive[length] = L'\0';
    report.outcome = outcome;
    report.quotaLimited = quotaLimited;
}

void CleanDrive(const wchar_t* ntRoot, const wchar_t* display, RunControl& control, DriveCleanReport& report)
{
    UniqueHandle root;
    if (!OpenFolderByPath(ntRoot, root)) {
        ReportClean(report, display, CleanOutcome::CannotOpen);
        return;
    }
    bool quotaLimited = false;
    const CleanOutcome outcome = CleanFreeSpace(root.get(), display, control, &quotaLimited);
    ReportClean(report, display, outcome, quotaLimited);
}
