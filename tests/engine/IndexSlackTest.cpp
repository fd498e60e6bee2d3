// The overwrite of a folder index's slack: it grows the folder by files of its own, all held
// at once, and leaves the folder as it found it, however it ends.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "IndexSlack.h"
#include "TestEnvironment.h"

namespace {

// What the creations looked like, and when to refuse or cancel.
struct CreateRecord {
    std::wstring folder;                 // where the entries are counted
    std::vector<std::wstring> names;     // every name asked for, in order
    size_t made = 0;                     // creations that succeeded
    size_t mostEntries = 0;              // the most names in the folder right after a creation
    size_t files = 0;                    // entries made that were not folders
    size_t refuseFrom = SIZE_MAX;        // creations from this one on are refused
    size_t abortAfter = SIZE_MAX;        // Cancel comes after this many were made
    const wchar_t* fileSystem = L"NTFS"; // the volume's answer; null: it does not answer
    RunControl* run = nullptr;           // the run that Cancel aborts
};
CreateRecord g_create;
decltype(g_slackSystem.createInside) g_realCreateInside;

bool RecordedCreateInside(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out)
{
    g_create.names.emplace_back(name, nameLength);
    if (g_create.names.size() > g_create.refuseFrom)
        return false;
    if (!g_realCreateInside(folder, name, nameLength, out))
        return false;
    ++g_create.made;
    // A folder is what a standard user may make in the root of a system drive, which grants
    // "Create folders / append data" there but not "Create files / write data".
    const DWORD attributes = GetFileAttributesW((g_create.folder + L"\\" + std::wstring(name, nameLength)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        ++g_create.files;
    g_create.mostEntries = std::max(g_create.mostEntries, FolderEntries(g_create.folder).size());
    if (g_create.made == g_create.abortAfter)
        g_create.run->Abort();
    return true;
}

// The file system's name as the volume would give it; every other question as the real one.
NTSTATUS NTAPI NamedVolume(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                           FS_INFORMATION_CLASS informationClass)
{
    if (informationClass != FileFsAttributeInformation)
        return NtQueryVolumeInformationFile(file, io, information, length, informationClass);
    if (!g_create.fileSystem)
        return static_cast<NTSTATUS>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
    auto* attributes = static_cast<FILE_FS_ATTRIBUTE_INFORMATION*>(information);
    const size_t characters = std::wcslen(g_create.fileSystem);
    if (length < sizeof *attributes + characters * sizeof(wchar_t))
        return static_cast<NTSTATUS>(0x80000005);  // STATUS_BUFFER_OVERFLOW
    attributes->FileSystemAttributes = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    attributes->MaximumComponentNameLength = 255;
    attributes->FileSystemNameLength = static_cast<ULONG>(characters * sizeof(wchar_t));
    std::wmemcpy(attributes->FileSystemName, g_create.fileSystem, characters);
    return 0;
}

bool OneCharacterRepeated(const std::wstring& name)
{
    return !name.empty() && name.find_first_not_of(name[0]) == std::wstring::npos;
}

class IndexSlack : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (HasFatalFailure())
            return;
        // A file and a folder of the folder's own whose names the overwrite would pick.
        MakeFile(std::wstring(7, L'!'), "mine");
        MakeFolder(std::wstring(255, L'Z'));
        MakeFile(L"kept.txt", "kept");
        before = FolderEntries(work);
        folder = CreateFileW(work.c_str(), GENERIC_READ | FILE_TRAVERSE | FILE_ADD_FILE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        g_create = CreateRecord{};
        g_create.folder = work;
        g_create.run = &Control();
        saved = g_slackSystem;
        g_realCreateInside = g_slackSystem.createInside;
        g_slackSystem.createInside = RecordedCreateInside;
        g_slackSystem.queryVolume = NamedVolume;
    }
    void TearDown() override
    {
        if (g_realCreateInside)
            g_slackSystem = saved;
        if (folder != INVALID_HANDLE_VALUE)
            CloseHandle(folder);
        EngineTest::TearDown();
    }
    // The folder holds what it held before, and the overwrite's taken names are untouched.
    void ExpectFolderAsBefore()
    {
        std::vector<std::wstring> after = FolderEntries(work);
        std::sort(after.begin(), after.end());
        std::vector<std::wstring> expected = before;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
        EXPECT_EQ(ReadText(Path(std::wstring(7, L'!'))), "mine");
        EXPECT_EQ(ReadText(Path(L"kept.txt")), "kept");
        EXPECT_NE(GetFileAttributesW(Path(std::wstring(255, L'Z')).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }

    std::vector<std::wstring> before;
    HANDLE folder = INVALID_HANDLE_VALUE;
    SlackSystem saved{};
};

TEST_F(IndexSlack, HoldsEveryFileAtOnceFromTheLongestNameDownAndLeavesTheFolderAsItWas)
{
    const SlackReport report = OverwriteIndexSlack(folder, Control());
    EXPECT_EQ(report.outcome, SlackOutcome::Done);
    // Two names of the schedule are taken by the folder's own items and passed over.
    EXPECT_EQ(report.made, g_create.names.size() - 2);
    EXPECT_EQ(report.made, g_create.made);
    EXPECT_GE(report.made, 100u);
    EXPECT_EQ(g_create.files, 0u) << "entries made as files, which a standard user may not make in a drive's root";
    // The index grows only while the files stand together.
    EXPECT_EQ(g_create.mostEntries, before.size() + report.made);
    std::wstring previous;
    size_t characters = 0;
    for (const std::wstring& name : g_create.names) {
        SCOPED_TRACE(::testing::Message() << "name of " << name.size() << " '" << static_cast<char>(name[0]) << "'");
        ASSERT_TRUE(OneCharacterRepeated(name));
        ASSERT_LE(name.size(), 255u);
        if (!previous.empty() && previous[0] == name[0]) {
            EXPECT_LT(name.size(), previous.size()) << "not from the longest down";
        } else {
            EXPECT_EQ(name.size(), 255u) << "a character does not begin with the longest name";
            ++characters;
        }
        previous = name;
    }
    EXPECT_GE(characters, 4u) << "the names fall into too few parts of the folder's order";
    ExpectFolderAsBefore();
}

// However it ends (Cancel, a folder that takes no more, one that takes nothing), no further
// file is made and every file made goes.
TEST_F(IndexSlack, CancelAndRefusalsStopItAndEveryFileGoes)
{
    struct Case {
        const char* what;
        size_t refuseFrom, abortAfter;
        SlackOutcome outcome;
        size_t made, asked;
    };
    const Case cases[] = {
        {"Cancel after 5 files", SIZE_MAX, 5, SlackOutcome::Aborted, 5, 5},
        {"refused from the 21st", 20, SIZE_MAX, SlackOutcome::Stopped, 20, 20 + 16},
        {"refused from the start", 0, SIZE_MAX, SlackOutcome::Stopped, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartRun();
        g_create = CreateRecord{};
        g_create.folder = work;
        g_create.run = &Control();
        g_create.refuseFrom = c.refuseFrom;
        g_create.abortAfter = c.abortAfter;
        const SlackReport report = OverwriteIndexSlack(folder, Control());
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.made, c.made);
        EXPECT_EQ(g_create.names.size(), c.asked) << "it went on after it should have stopped";
        ExpectFolderAsBefore();
    }
}

// Only NTFS keeps such an index; on any other file system, or a volume that does not say what
// it is, nothing is made.
TEST_F(IndexSlack, OnlyAnNtfsVolumeIsGrown)
{
    const struct {
        const wchar_t* fileSystem;
        SlackOutcome outcome;
    } cases[] = {
        {L"NTFS", SlackOutcome::Done},        {L"FAT32", SlackOutcome::NotNtfs}, {L"exFAT", SlackOutcome::NotNtfs},
        {L"ReFS", SlackOutcome::NotNtfs},     {L"NTFSX", SlackOutcome::NotNtfs}, {L"", SlackOutcome::NotNtfs},
        {nullptr, SlackOutcome::NotNtfs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.fileSystem ? "answers " : "does not answer")
                                          << (c.fileSystem ? std::string(c.fileSystem, c.fileSystem + std::wcslen(c.fileSystem)) : ""));
        g_create = CreateRecord{};
        g_create.folder = work;
        g_create.run = &Control();
        g_create.fileSystem = c.fileSystem;
        const SlackReport report = OverwriteIndexSlack(folder, Control());
        EXPECT_EQ(report.outcome, c.outcome);
        if (c.outcome == SlackOutcome::NotNtfs)
            EXPECT_TRUE(g_create.names.empty()) << "files were made on another file system";
        ExpectFolderAsBefore();
    }
}

}  // namespace
