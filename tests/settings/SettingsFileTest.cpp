// The settings file under the real platform: C:\ProgramData\Nimbrel\Obliva\config.cfg in the
// Wine prefix, with the common application-data folder moved through the registry for the
// cases where the system reports no folder or one too long for the path buffer.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Settings.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::wstring CommonDataFolder()
{
    wchar_t path[MAX_PATH] = L"";
    // The buffer stays empty when the lookup fails. SetUp rejects that case before building any
    // path.
    SHGetSpecialFolderPathW(NULL, path, CSIDL_COMMON_APPDATA, FALSE);
    return path;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with no company folder at all, because leftovers from the previous test
        // or run are removed first.
        std::wstring root = CommonDataFolder();
        ASSERT_FALSE(root.empty());
        company = root + L"\\Nimbrel";
        product = company + L"\\Obliva";
        file = product + L"\\config.cfg";
        RemoveAll();
    }
    void TearDown() override { RemoveAll(); }

    // Attributes are cleared first so a read-only file can be deleted. RemoveDirectoryW on the
    // file's path removes a folder standing in its place. Folders go innermost first because only
    // empty ones can be removed, and each call just fails when there is nothing to remove.
    void RemoveAll()
    {
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(file.c_str());
        RemoveDirectoryW(file.c_str());
        RemoveDirectoryW(product.c_str());
        RemoveDirectoryW(company.c_str());
    }

    // This member hides the system WriteFile, so the body calls it as ::WriteFile. ReadFile below
    // works the same way.
    void WriteFile(const Bytes& content)
    {
        CreateDirectoryW(company.c_str(), NULL);
        CreateDirectoryW(product.c_str(), NULL);
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        // With empty content, nothing is written, `written` stays 0 and the file is created empty.
        if (!content.empty())
            ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, NULL);
        CloseHandle(h);
        // The size check comes after CloseHandle, so the handle is closed even when the write fell
        // short.
        ASSERT_EQ(written, content.size());
    }

    // The file's content; "missing" is told apart by the flag.
    Bytes ReadFile(bool* exists = nullptr)
    {
        Bytes content;
        HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               NULL, OPEN_EXISTING, 0, NULL);
        if (exists)
            *exists = h != INVALID_HANDLE_VALUE;
        if (h == INVALID_HANDLE_VALUE)
            return content;
        unsigned char buffer[64];
        DWORD got = 0;
        while (::ReadFile(h, buffer, sizeof buffer, &got, NULL) && got)
            content.insert(content.end(), buffer, buffer + got);
        CloseHandle(h);
        return content;
    }

    bool IsFolder(const std::wstring& path)
    {
        DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::wstring company, product, file;
};

// With no folders and no file, loading sets automatic (0) and creates both folders and a file
// holding the single byte 0.
TEST_F(SettingsFile, LoadWithoutFileOrFoldersCreatesBothFoldersAndTheByteZero)
{
    ASSERT_FALSE(IsFolder(company));
    PassCountSetting = 4;
    LoadSettings();
    EXPECT_EQ(PassCountSetting, 0);
    EXPECT_TRUE(IsFolder(company));
    EXPECT_TRUE(IsFolder(product));
    bool exists = false;
    EXPECT_EQ(ReadFile(&exists), Bytes{0x00});
    EXPECT_TRUE(exists);
}

TEST_F(SettingsFile, LoadWithFoldersButNoFileWritesTheByteZero)
{
    CreateDirectoryW(company.c_str(), NULL);
    CreateDirectoryW(product.c_str(), NULL);
    PassCountSetting = 4;
    LoadSettings();
    EXPECT_EQ(PassCountSetting, 0);
    EXPECT_EQ(ReadFile(), Bytes{0x00});
}

TEST_F(SettingsFile, LoadTakesTheFirstByteAndNeverRewritesTheFile)
{
    // Only a first byte from 1 to 5 counts; anything else, including the ASCII digit '3', 0x80 and
    // an empty file, gives 0. The second check requires the file to keep its exact content
    // afterwards, valid or not. For example, {0x09, 0x03} gives 0 because only 0x09 is looked at.
    const struct {
        const char* what;
        Bytes content;
        int32_t setting;
    } cases[] = {
        {"automatic", {0x00}, 0},
        {"one pass", {0x01}, 1},
        {"three passes", {0x03}, 3},
        {"five passes", {0x05}, 5},
        {"the digit 3 is not a count", {'3'}, 0},
        {"one above the range", {0x06}, 0},
        {"top byte", {0xFF}, 0},
        {"the byte 0x80 (negative as a char)", {0x80}, 0},
        {"empty file", {}, 0},
        {"several bytes: the first counts", {0x02, 0x04, 0xFF, 0x00}, 2},
        {"several bytes after an invalid one", {0x09, 0x03}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.content);
        // Setting 4 before each load shows that the load actually set the variable. Otherwise, a
        // value left unchanged could pass the rows that expect 4.
        PassCountSetting = 4;
        LoadSettings();
        EXPECT_EQ(PassCountSetting, c.setting);
        EXPECT_EQ(ReadFile(), c.content);
    }
}

TEST_F(SettingsFile, LoadReadsAFileThatAnotherProgramHoldsOpen)
{
    WriteFile({0x03});
    // The holder grants read and write sharing, so the load's open for reading can still succeed.
    HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    PassCountSetting = 0;
    LoadSettings();
    CloseHandle(holder);
    EXPECT_EQ(PassCountSetting, 3);
}

TEST_F(SettingsFile, UnreadableFileGivesAutomaticAndIsRewrittenWithZero)
{
    // Held open for writing by someone who lets others write but not read: the read fails,
    // the rewrite goes through.
    WriteFile({0x04});
    HANDLE holder = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, NULL,
                                OPEN_EXISTING, 0, NULL);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    PassCountSetting = 4;
    LoadSettings();
    CloseHandle(holder);
    EXPECT_EQ(PassCountSetting, 0);
    EXPECT_EQ(ReadFile(), Bytes{0x00});
}

// The holder opens with share mode 0, so both the read and the rewrite fail. The load falls back
// to 0, the save reports 1, and the file keeps 0x04.
TEST_F(SettingsFile, FileThatCanBeNeitherReadNorWrittenGivesAutomaticAndStaysAsItWas)
{
    WriteFile({0x04});
    HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    PassCountSetting = 4;
    LoadSettings();
    EXPECT_EQ(SaveSettings(), 1);
    CloseHandle(holder);
    EXPECT_EQ(PassCountSetting, 0);
    EXPECT_EQ(ReadFile(), Bytes{0x04});
}

TEST_F(SettingsFile, FolderInPlaceOfTheFileGivesAutomatic)
{
    CreateDirectoryW(company.c_str(), NULL);
    CreateDirectoryW(product.c_str(), NULL);
    // A folder at the settings file's own path makes both the read and the write fail. The folder
    // stays, the load gives 0, and the save reports 1.
    ASSERT_TRUE(CreateDirectoryW(file.c_str(), NULL));
    PassCountSetting = 4;
    LoadSettings();
    EXPECT_EQ(PassCountSetting, 0);
    EXPECT_TRUE(IsFolder(file));
    EXPECT_EQ(SaveSettings(), 1);
}

TEST_F(SettingsFile, SaveWritesExactlyOneRawByteAndLoadGivesItBack)
{
    for (int32_t value = 0; value <= 5; ++value) {
        SCOPED_TRACE(value);
        // RemoveAll makes each save start without folders. Before the load, the variable is set to
        // a value other than the saved one (1 when saving 4, otherwise 4), so a load that changed
        // nothing fails.
        RemoveAll();
        PassCountSetting = value;
        EXPECT_EQ(SaveSettings(), 0);
        EXPECT_EQ(ReadFile(), Bytes{static_cast<unsigned char>(value)});
        PassCountSetting = value == 4 ? 1 : 4;
        LoadSettings();
        EXPECT_EQ(PassCountSetting, value);
    }
}

TEST_F(SettingsFile, SaveOverALongerFileLeavesOnlyTheOneByte)
{
    // Seven bytes exist before the save, so the check shows that saving truncates and does not
    // just overwrite the first byte.
    WriteFile({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
    PassCountSetting = 5;
    EXPECT_EQ(SaveSettings(), 0);
    EXPECT_EQ(ReadFile(), Bytes{0x05});
}

TEST_F(SettingsFile, SaveThatCannotOpenTheFileReportsOneAndKeepsTheValue)
{
    WriteFile({0x02});
    // Only read sharing is granted, so the save's open for writing fails and it reports 1. The
    // variable keeps 5, and the file keeps 0x02.
    HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                0, NULL);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    PassCountSetting = 5;
    EXPECT_EQ(SaveSettings(), 1);
    CloseHandle(holder);
    EXPECT_EQ(PassCountSetting, 5);
    EXPECT_EQ(ReadFile(), Bytes{0x02});
}

// Moves the common application-data folder by the machine's registry value for the time of
// one test, and puts the old value back afterwards.
class MovedCommonDataFolder : public SettingsFile {
protected:
    // The common application-data entry under the machine's shell-folder key. Changing it moves
    // the folder that the lookup reports.
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* kValue = L"Common AppData";

    void SetUp() override
    {
        SettingsFile::SetUp();
        // The key stays open from SetUp to TearDown, which both read and write it.
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        DWORD size = sizeof saved;
        // The old value must fit in 1024 bytes. `hasSaved` is set only after a successful read, so
        // TearDown never writes back data it did not read.
        ASSERT_EQ(RegQueryValueExW(key, kValue, NULL, &savedType, saved, &size), ERROR_SUCCESS);
        savedSize = size;
        hasSaved = true;
    }

    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, so the restore and the close are each guarded
        // by what SetUp actually got.
        if (hasSaved)
            RegSetValueExW(key, kValue, 0, savedType, saved, savedSize);
        if (key)
            RegCloseKey(key);
        SettingsFile::TearDown();
    }

    void MoveTo(const std::wstring& folder)
    {
        // The size counts the terminating null. For example, "C:\\x" has 4 characters and gives 10
        // bytes.
        ASSERT_EQ(RegSetValueExW(key, kValue, 0, REG_EXPAND_SZ,
                                 reinterpret_cast<const BYTE*>(folder.c_str()),
                                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    HKEY key = NULL;
    DWORD savedType = 0;
    BYTE saved[1024];
    DWORD savedSize = 0;
    bool hasSaved = false;
};

TEST_F(MovedCommonDataFolder, NoFolderReportedGivesAutomaticAndWritesNothing)
{
    // A folder that does not exist is not reported (the lookup does not create it); an empty
    // value gives no folder at all. Neither may lead to a file on the root of the drive.
    const std::wstring missing = L"C:\\nimbrel-no-such-folder";
    // Stray folders are checked before the test runs, so leftovers from another run are not blamed
    // on this one.
    const wchar_t* strays[] = {L"C:\\Nimbrel", L"\\Nimbrel"};
    for (const wchar_t* stray : strays)
        ASSERT_EQ(GetFileAttributesW(stray), INVALID_FILE_ATTRIBUTES) << "left over: " << stray;
    // A faulty build writes on the root of the drive; what it wrote goes again afterwards.
    struct RemoveStrays {
        // The destructor runs whenever the test returns, including after a failed ASSERT, so
        // anything made at the drive root is removed.
        ~RemoveStrays()
        {
            for (const wchar_t* root : {L"C:\\Nimbrel", L"\\Nimbrel"}) {
                std::wstring folder = root;
                DeleteFileW((folder + L"\\Obliva\\config.cfg").c_str());
                RemoveDirectoryW((folder + L"\\Obliva").c_str());
                RemoveDirectoryW(folder.c_str());
            }
        }
    } removeStrays;
    const wchar_t* folders[] = {missing.c_str(), L""};
    for (const wchar_t* folder : folders) {
        SCOPED_TRACE(folder);
        MoveTo(folder);
        wchar_t reported[MAX_PATH];
        // Both values must make the lookup fail. Otherwise the case would not exercise the path
        // where no folder is reported.
        ASSERT_FALSE(SHGetSpecialFolderPathW(NULL, reported, CSIDL_COMMON_APPDATA, FALSE));
        PassCountSetting = 4;
        LoadSettings();
        EXPECT_EQ(PassCountSetting, 0);
        PassCountSetting = 2;
        EXPECT_EQ(SaveSettings(), 1);
        // Neither the missing folder nor any folder at the root of the drive may have been created
        // by the load or the save.
        EXPECT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesW(L"C:\\Nimbrel"), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesW(L"\\Nimbrel"), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(MovedCommonDataFolder, FolderTooLongForTheSettingsPathGivesAutomaticAndWritesNothing)
{
    // C:\nimbrel-long\<a>\<b>: 240 characters, so "\Nimbrel\Obliva\config.cfg" does not fit
    // into 259.
    const std::wstring top = L"C:\\nimbrel-long";
    const std::wstring first = top + L"\\" + std::wstring(120, L'a');
    // The top part is 15 characters, so `first` is 15 + 1 + 120 = 136, and `deep` adds 1 + 103 to
    // reach 240. Adding the 26-character settings suffix gives 266, beyond 259.
    const std::wstring deep = first + L"\\" + std::wstring(240 - first.size() - 1, L'b');
    ASSERT_EQ(deep.size(), 240u);
    CreateDirectoryW(top.c_str(), NULL);
    CreateDirectoryW(first.c_str(), NULL);
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), NULL)) << GetLastError();
    MoveTo(deep);
    wchar_t reported[MAX_PATH];
    // The lookup reports the long folder in full. Any refusal afterwards therefore comes from the
    // settings code's own path length limit.
    ASSERT_TRUE(SHGetSpecialFolderPathW(NULL, reported, CSIDL_COMMON_APPDATA, FALSE));
    ASSERT_EQ(deep, reported);

    PassCountSetting = 4;
    LoadSettings();
    EXPECT_EQ(PassCountSetting, 0);
    PassCountSetting = 3;
    EXPECT_EQ(SaveSettings(), 1);
    EXPECT_EQ(PassCountSetting, 3);

    // Nothing at all was made inside the folder, not even a shortened name.
    WIN32_FIND_DATAW entry;
    // Every entry other than "." and ".." counts, so even a folder made under a shortened name
    // would show up.
    HANDLE find = FindFirstFileW((deep + L"\\*").c_str(), &entry);
    int entries = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(entry.cFileName, L".") && wcscmp(entry.cFileName, L".."))
                ++entries;
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    EXPECT_EQ(entries, 0);
    RemoveDirectoryW(deep.c_str());
    RemoveDirectoryW(first.c_str());
    RemoveDirectoryW(top.c_str());
}

TEST_F(MovedCommonDataFolder, FolderThatJustFitsStillHoldsTheFile)
{
    // 259 characters in all: the longest path the buffer holds.
    const std::wstring top = L"C:\\nimbrel-fit";
    // The suffix is 26 characters, so the folder is 233 long. The top part is 14 characters, which
    // leaves 233 − 14 − 1 = 218 'c' characters, and the full settings path comes to exactly 259.
    const size_t folderLength = 259 - wcslen(L"\\Nimbrel\\Obliva\\config.cfg");
    const std::wstring deep = top + L"\\" + std::wstring(folderLength - top.size() - 1, L'c');
    CreateDirectoryW(top.c_str(), NULL);
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), NULL)) << GetLastError();
    MoveTo(deep);

    PassCountSetting = 5;
    EXPECT_EQ(SaveSettings(), 0);
    const std::wstring settingsPath = deep + L"\\Nimbrel\\Obliva\\config.cfg";
    ASSERT_EQ(settingsPath.size(), 259u);
    // The variable is reset to 0 before the load, so reading back 5 proves that the file at the
    // full-length path was read.
    PassCountSetting = 0;
    LoadSettings();
    EXPECT_EQ(PassCountSetting, 5);

    // Cleanup goes innermost first because RemoveDirectoryW removes only empty folders.
    DeleteFileW(settingsPath.c_str());
    RemoveDirectoryW((deep + L"\\Nimbrel\\Obliva").c_str());
    RemoveDirectoryW((deep + L"\\Nimbrel").c_str());
    RemoveDirectoryW(deep.c_str());
    RemoveDirectoryW(top.c_str());
}

}  // namespace
