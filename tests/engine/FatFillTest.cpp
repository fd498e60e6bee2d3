// A drive's free-space clean on a real FAT32 file system: tests/support/with-small-disk.sh formats an
// image of 40 MiB as FAT32 and mounts it as drive S: for the run (root only; elsewhere these
// tests skip with the reason), and the program reads the image itself through Wine's Z: drive
// to see what the free space holds. An image this small cannot reach FAT32's cap of 4 GiB on
// one file; the cap comes through the clean's seam, and the file system shows that every
// fill file goes and that the clusters of a file deleted earlier are written over. The FAT
// itself is not read while the image is mounted: fusefat (where the kernel has no vfat) keeps
// part of it in memory until it unmounts.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "EraseResultNames.h"
#include "FolderWalker.h"
#include "FreeSpaceClean.h"
#include "IndexSlack.h"
#include "TestEnvironment.h"

namespace {

// Lines no chaotic fill and no FAT structure could hold by chance.
const std::string kEarlierMarker = "deleted before the erase, found in free space #";
const std::string kErasedMarker = "on the drive when it was erased, found in free space #";

std::vector<uint8_t> Repeated(const std::string& line, size_t size)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes.push_back(static_cast<uint8_t>(line[bytes.size() % line.size()]));
    return bytes;
}

size_t Occurrences(const std::vector<uint8_t>& image, const std::string& marker)
{
    size_t count = 0;
    auto at = image.begin();
    while ((at = std::search(at, image.end(), marker.begin(), marker.end())) != image.end()) {
        ++count;
        at += marker.size();
    }
    return count;
}

uint64_t g_cap = 0;  // what one fill file may take; 0 for no cap

BOOL WINAPI CappedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    LARGE_INTEGER zero{}, at{};
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT))
        return FALSE;
    if (g_cap == 0 || static_cast<uint64_t>(at.QuadPart) + length <= g_cap)
        return WriteFile(file, data, length, written, overlapped);
    // As FAT32 itself refuses a file past its cap.
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// The volume's file system as Windows names a FAT32 volume ([MS-FSCC] FileFsAttributeInformation),
// for the record phase and the overwrite of the root index's slack, which run on NTFS only:
// Wine names every volume "NTFS". Every other question goes to the volume itself.
NTSTATUS NTAPI Fat32Volume(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                           FS_INFORMATION_CLASS informationClass)
{
    const NTSTATUS status = NtQueryVolumeInformationFile(file, io, information, length, informationClass);
    if (informationClass != FileFsAttributeInformation || status < 0)
        return status;
    auto* attributes = static_cast<FILE_FS_ATTRIBUTE_INFORMATION*>(information);
    if (length < sizeof *attributes + 4 * sizeof(wchar_t))
        return status;
    attributes->FileSystemNameLength = 5 * sizeof(wchar_t);
    std::copy_n(L"FAT32", 5, attributes->FileSystemName);
    return status;
}

class FatFill : public OnSmallDisk<EngineTest>, public ::testing::WithParamInterface<uint64_t> {
protected:
    void SetUp() override
    {
        OnSmallDisk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        root = disk + L"\\";
        std::wstring unixImage = Environment(L"NIMBREL_SMALL_DISK_IMAGE");
        ASSERT_FALSE(unixImage.empty()) << "the small disk is no FAT32 image";
        image = L"Z:" + unixImage;
        std::replace(image.begin(), image.end(), L'/', L'\\');
        saved = g_fillSystem;
        g_cap = GetParam();
        g_fillSystem.writeFile = CappedWrite;
        savedSlack = g_slackSystem;
        g_slackSystem.queryVolume = Fat32Volume;
        g_fillSystem.queryVolume = Fat32Volume;
        g_engineTestHooks.recordFileWritten = [](void*, size_t) { ++current->recordFiles; };
        g_engineTestHooks.freeSpaceFilled = [](void*, uint64_t filled) {
            current->filled = filled;
            // The fill files lie in the clean's folder, the one entry of the root.
            size_t entries = 0;
            for (const std::wstring& name : FolderEntries(current->disk))
                entries += 1 + FolderEntries(current->disk + L"\\" + name).size();
            current->mostEntries = std::max(current->mostEntries, entries);
        };
        current = this;
    }
    void TearDown() override
    {
        if (!root.empty()) {
            g_fillSystem = saved;
            g_slackSystem = savedSlack;
            for (const std::wstring& name : FolderEntries(disk))
                RemoveTree(root + name);
        }
        current = nullptr;
        EngineTest::TearDown();
    }
    std::vector<uint8_t> Image() const { return ReadBytes(image); }

    static FatFill* current;
    std::wstring root, image;
    FillSystem saved{};
    SlackSystem savedSlack{};
    uint64_t filled = 0;
    size_t mostEntries = 0;
    size_t recordFiles = 0;
};

FatFill* FatFill::current = nullptr;

TEST_P(FatFill, FillsTheFreeClustersAndLeavesNoFillFile)
{
    ASSERT_TRUE(WriteBytes(root + L"earlier.bin", Repeated(kEarlierMarker, 1 << 20)));
    ASSERT_TRUE(DeleteFileW((root + L"earlier.bin").c_str()));
    ASSERT_TRUE(WriteBytes(root + L"on-the-drive.bin", Repeated(kErasedMarker, 1 << 20)));
    {
        const std::vector<uint8_t> before = Image();
        ASSERT_GT(before.size(), 30u << 20) << "the image could not be read";
        // The control: the scan finds what the file system still holds.
        ASSERT_GT(Occurrences(before, kEarlierMarker), 1000u) << "the deleted file is not in the image";
        ASSERT_GT(Occurrences(before, kErasedMarker), 1000u);
    }

    view.answers = {IDYES};
    DriveCleanReport clean;
    EXPECT_EQ(ErasePath(root.c_str(), Control(), &clean), PathResult::OfDrive(FolderResult::CannotRemove));
    EXPECT_EQ(clean.outcome, CleanOutcome::Finished);
    EXPECT_TRUE(FolderEntries(disk).empty()) << "left on the drive: " << ::testing::PrintToString(FolderEntries(disk));
    if (g_cap)
        EXPECT_GE(mostEntries, 3u) << "the fill did not move on to further files at the cap";
    // FAT keeps no file in a record: a deleted file's name lies in its own folder's entries,
    // which files in the clean's folder never reach.
    EXPECT_EQ(recordFiles, 0u) << "record files made on FAT32";
    const std::vector<uint8_t> after = Image();
    EXPECT_EQ(Occurrences(after, kEarlierMarker), 0u) << "free clusters were not filled";
    EXPECT_EQ(Occurrences(after, kErasedMarker), 0u);
    // 40 MiB less the FAT's own: more than a capped file could take.
    EXPECT_GT(filled, 30u << 20) << "less was filled than the image had free";
    std::printf("filled %llu bytes of the FAT32 image's free space\n", static_cast<unsigned long long>(filled));
}

INSTANTIATE_TEST_SUITE_P(Caps, FatFill, ::testing::Values(uint64_t{0}, uint64_t{8u << 20} - 1),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return std::string(info.param ? "OneFileCappedBelowTheFreeSpace" : "NoCap");
                         });

}  // namespace
