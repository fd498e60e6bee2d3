// The disk fills up during a pass, for real: tests/support/with-small-disk.sh mounts a small tmpfs as
// drive S:. A sparse file there needs new blocks for every stretch it overwrites, so writing
// it runs out of space part-way through the pass. The file is reported not erased and keeps
// its name and length; the rest of the selection is erased all the same.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "FaultRun.h"
#include "TestEnvironment.h"

namespace faults {
namespace {

class DiskFull : public OnSmallDisk<FaultTest> {
protected:
    void SetUp() override
    {
        OnSmallDisk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder = disk + L"\\" + L"nf-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override
    {
        if (disk.empty())
            return;
        RemoveTree(folder);
        FaultTest::TearDown();
    }

    std::wstring folder;
};

// A file of size bytes whose first 64 KiB hold data and the rest is a hole.
bool MakeSparse(const std::wstring& path, uint64_t size, const std::vector<uint8_t>& head)
{
    if (!WriteBytes(path, head))
        return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

uint64_t SizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST_F(DiskFull, FileThatCannotBeWrittenToTheEndKeepsItsNameAndLengthAndTheRestIsErased)
{
    // The disk has 8 MiB; the sparse file claims 12 MiB but takes 64 KiB of it.
    constexpr uint64_t kSparseSize = 12 * 1048576;
    const std::wstring before = folder + L"\\before.bin", sparse = folder + L"\\sparse.bin",
                       after = folder + L"\\after.bin";
    ASSERT_TRUE(WriteBytes(before, Pattern(1048576, 3)));
    const std::vector<uint8_t> head = Pattern(65536, 5);
    ASSERT_TRUE(MakeSparse(sparse, kSparseSize, head));
    ASSERT_TRUE(WriteBytes(after, Pattern(1048576, 9)));
    // A folder on the full disk: its own sparse file fails too and keeps the folder.
    const std::wstring inner = folder + L"\\inner", innerSparse = inner + L"\\sparse2.bin",
                       innerPlain = inner + L"\\plain.bin";
    ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
    ASSERT_TRUE(MakeSparse(innerSparse, kSparseSize, head));
    ASSERT_TRUE(WriteBytes(innerPlain, Pattern(300000, 11)));
    MakeFile(L"elsewhere.txt", 3000);

    RunRecord run;
    EraseThroughTheMenu({before, sparse, inner, after, Path(L"elsewhere.txt")}, run);

    for (const auto& full : {sparse, innerSparse}) {
        EXPECT_EQ(run.ResultOf(full), FileResult::WriteIncomplete);
        EXPECT_EQ(SizeOf(full), kSparseSize) << "the file keeps its name and its length";
    }
    EXPECT_TRUE(Exists(inner));
    for (const auto& gone : {before, innerPlain, after, Path(L"elsewhere.txt")}) {
        EXPECT_EQ(run.ResultOf(gone), FileResult::Erased);
        EXPECT_FALSE(Exists(gone)) << std::string(gone.begin(), gone.end());
    }
    EXPECT_EQ(run.notified, (std::vector<std::pair<LONG, std::wstring>>{
                                {SHCNE_DELETE, before}, {SHCNE_DELETE, after}, {SHCNE_DELETE, Path(L"elsewhere.txt")}}));
    EXPECT_EQ(run.status, kCompleted);
    EXPECT_EQ(run.detail, kSomeNotErased);
    EXPECT_EQ(run.button, L"Close");
    EXPECT_TRUE(run.pressedClose);
}

}  // namespace
}  // namespace faults
