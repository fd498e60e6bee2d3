// The fixed name is taken inside the erased file's own folder, by a rename, never in the
// process's current folder: with the current folder on a small second drive (a tmpfs of
// 8 MiB that tools/with-small-disk.sh maps as S:), erasing a larger file on another drive
// writes nothing there, not even the start of a copy.
#include <windows.h>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "EraseCodes.h"
#include "FileOverwriter.h"
#include "FolderWalker.h"

namespace {

std::wstring Environment(const wchar_t* name)
{
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// The entries of a folder, "." and ".." left out.
std::vector<std::wstring> Entries(const std::wstring& folder)
{
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return out;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            out.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return out;
}

class CurrentDriveTest : public EngineTest {
protected:
    void SetUp() override
    {
        disk = Environment(L"NIMBREL_SMALL_DISK");
        if (disk.empty()) {
            const std::wstring why = Environment(L"NIMBREL_SMALL_DISK_MISSING");
            GTEST_SKIP() << "no small disk: " << std::string(why.begin(), why.end());
        }
        EngineTest::SetUp();
        ASSERT_TRUE(SetCurrentDirectoryW((disk + L"\\").c_str())) << GetLastError();
    }

    std::wstring disk;
};

TEST_F(CurrentDriveTest, ErasingWritesNothingToTheCurrentFoldersDrive)
{
    PassCountSetting = 1;
    MakeFolder(L"sel");
    ASSERT_TRUE(WriteBytes(Path(L"big.bin"), Pattern(12 << 20)));
    ASSERT_TRUE(WriteBytes(Path(L"sel\\inner.bin"), Pattern(10 << 20)));
    bool drivePristine = true;
    hooks.onPass = [&](const wchar_t*, unsigned) { drivePristine = drivePristine && Entries(disk).empty(); };

    EXPECT_EQ(EraseFile(Path(L"big.bin").c_str()), kErased);
    EXPECT_EQ(ErasePath(Path(L"sel").c_str()), kErased);
    EXPECT_FALSE(Exists(Path(L"big.bin")));
    EXPECT_FALSE(Exists(Path(L"sel")));
    EXPECT_TRUE(drivePristine);
    EXPECT_EQ(Entries(disk), std::vector<std::wstring>{});
}

}  // namespace
