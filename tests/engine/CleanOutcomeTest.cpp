// What a drive's free-space clean came to, in the last words of the run: RunEraseJob over
// whole drives on the small tmpfs drives Q: and R: of tests/engine/with-unix-fixtures.sh (root only;
// elsewhere these tests skip). A drive is never answered Yes here unless it is one of those:
// the clean fills whatever it is given.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EraseJob.h"
#include "FreeSpaceClean.h"
#include "HeldFolder.h"
#include "UnixFixtures.h"
#include "VolumeAnswers.h"

namespace {

const std::wstring kNotAll = L"Some of selected objects couldn't be erased.";
const std::wstring kCleanedQ = L"The free space of Q:\\ has been cleaned.";

class CleanOutcomeTest : public FixtureTest {
protected:
    void SetUp() override
    {
        const std::wstring missing = Environment(L"NIMBREL_FIXTURE_DRIVES_MISSING");
        if (!missing.empty())
            GTEST_SKIP() << "no small disks for the drive letters: " << std::string(missing.begin(), missing.end());
        FixtureTest::SetUp();
        if (HasFatalFailure())
            return;
        saved = g_fillSystem;
        for (const wchar_t* drive : {L"Q:", L"R:"})
            ASSERT_TRUE(WriteText(std::wstring(drive) + L"\\top.txt", "drive file"));
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        g_fillSystem = saved;
        for (const char* request : {"-i drives/q", "-i drives/r"})
            if (writeProtected)
                FixtureRequest(request);
        for (const wchar_t* drive : {L"Q:", L"R:"})
            for (const std::wstring& name : FolderEntries(drive))
                RemoveTree(std::wstring(drive) + L"\\" + name);
        FixtureTest::TearDown();
    }

    void Select(const std::wstring& path) { ASSERT_TRUE(Append(Run().selection, path.c_str())); }
    // The root can hold no new file: a write-protected stick, as far as the clean can tell.
    void WriteProtect(const char* drive)
    {
        writeProtected = true;
        if (!FixtureRequest(std::string("+i drives/") + drive))
            GTEST_SKIP() << "chattr +i is not allowed on the drive's tmpfs here";
    }
    // The status and detail texts the run ended with.
    std::vector<std::wstring> Words() const
    {
        std::vector<std::wstring> words;
        for (const auto& call : view.calls)
            if (call.compare(0, 7, L"status:") == 0)
                words = {call};
            else if (!words.empty() && call.compare(0, 7, L"detail:") == 0)
                words.push_back(call);
        return words;
    }
    static std::wstring Lines(const std::vector<std::wstring>& lines)
    {
        std::wstring joined;
        for (const auto& line : lines)
            joined += (joined.empty() ? L"" : L"\r\n") + line;
        return joined;
    }

    FillSystem saved{};
    bool writeProtected = false;
};

TEST_F(CleanOutcomeTest, AFinishedCleanIsSaidAfterTheRunsOwnWords)
{
    Select(L"Q:\\");
    view.answers = {IDYES};
    RunEraseJobToItsEnd();
    EXPECT_EQ(Words(), (std::vector<std::wstring>{L"status:Erasing completed.",
                                                  L"detail:" + Lines({kNotAll, kCleanedQ})}));
    EXPECT_TRUE(FolderEntries(L"Q:").empty());
}

TEST_F(CleanOutcomeTest, EachDriveSaysItsOwnCleanInTheOrderSelected)
{
    // R: can hold no fill file; Q: is cleaned to the end.
    WriteProtect("r");
    if (IsSkipped())
        return;
    Select(L"R:\\");
    Select(L"Q:\\");
    view.answers = {IDYES, IDYES};
    RunEraseJobToItsEnd();
    EXPECT_EQ(Words(), (std::vector<std::wstring>{
                           L"status:Erasing completed.",
                           L"detail:" + Lines({kNotAll, L"The free space of R:\\ could not be cleaned.", kCleanedQ})}));
    EXPECT_EQ(view.Only(L"sound:SystemExclamation").size(), 1u);
}

// Cancel during the clean, and Cancel while the drive's files are still being erased (the
// clean then never begins): either way the clean did not run to its end.
TEST_F(CleanOutcomeTest, AnAbortedCleanIsSaidWithTheAbort)
{
    for (const bool inTheWalk : {false, true}) {
        SCOPED_TRACE(inTheWalk ? "abort in the walk" : "abort in the fill");
        view.calls.clear();
        StartRun();
        ASSERT_TRUE(WriteText(L"Q:\\top.txt", "drive file"));
        g_engineTestHooks.freeSpaceFilled = nullptr;
        g_engineTestHooks.entryOpening = nullptr;
        static RunControl* run;
        run = &Control();
        if (inTheWalk)
            g_engineTestHooks.entryOpening = [](void*, const wchar_t*, bool) { run->Abort(); };
        else
            g_engineTestHooks.freeSpaceFilled = [](void*, uint64_t) { run->Abort(); };
        Select(L"Q:\\");
        view.answers = {IDYES};
        RunEraseJobToItsEnd();
        EXPECT_EQ(Words(), (std::vector<std::wstring>{
                               L"status:Erasing has been aborted.",
                               L"detail:The cleaning of the free space of Q:\\ has been aborted."}));
        // The fill's own files never outlive the clean.
        for (const std::wstring& name : FolderEntries(L"Q:"))
            EXPECT_EQ(name, L"top.txt");
    }
}

// A drive that stops taking data partway: the stick pulled out after the first stretch, or
// a flush the device refuses.
int g_goodWrites = 0;

BOOL WINAPI WriteUntilTheDeviceGoes(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED)
{
    if (g_goodWrites > 0) {
        --g_goodWrites;
        return WriteFile(file, data, length < 65536 ? length : 65536, written, nullptr);
    }
    *written = 0;
    SetLastError(ERROR_DEV_NOT_EXIST);
    return FALSE;
}

BOOL WINAPI FlushRefused(HANDLE)
{
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

TEST_F(CleanOutcomeTest, ACleanThatFailsPartwayIsSaidSo)
{
    const struct {
        const char* what;
        decltype(FillSystem::writeFile) write;
        decltype(FillSystem::flushFileBuffers) flush;
        bool barShort;  // whether the bar must stop short (a refused flush may come after the last byte)
    } cases[] = {{"device gone after the first write", WriteUntilTheDeviceGoes, FlushFileBuffers, true},
                 {"flush refused", WriteFile, FlushRefused, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view.calls.clear();
        view.progress.clear();
        g_goodWrites = 1;
        StartRun();
        ASSERT_TRUE(WriteText(L"Q:\\top.txt", "drive file"));
        g_fillSystem = saved;
        g_fillSystem.writeFile = c.write;
        g_fillSystem.flushFileBuffers = c.flush;
        Select(L"Q:\\");
        view.answers = {IDYES};
        RunEraseJobToItsEnd();
        g_fillSystem = saved;
        EXPECT_EQ(Words(), (std::vector<std::wstring>{
                               L"status:Erasing completed.",
                               L"detail:" + Lines({kNotAll, L"The free space of Q:\\ has been cleaned only in part."})}));
        EXPECT_TRUE(FolderEntries(L"Q:").empty());
        ASSERT_FALSE(view.progress.empty());
        if (c.barShort)
            EXPECT_LT(view.progress.back().done, view.progress.back().total) << "the bar shows the clean as done";
    }
}

// What the volume says of itself, in the last words: a drive the clean may not fill says why
// (its files erased all the same), and a quota that kept part of the free space out of reach
// says so on a line of its own after the clean's.
TEST_F(CleanOutcomeTest, ADriveTheCleanMayNotFillOrCannotFillWholeSaysWhy)
{
    const struct {
        const char* what;
        VolumeAnswers answers;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"network drive", {true, {FILE_DEVICE_DISK, 0x10}, false, 0, 0, 0},
         {L"The free space of Q:\\ cannot be cleaned: it is a network drive."}},
        {"CD drive", {true, {FILE_DEVICE_CD_ROM_FILE_SYSTEM, 0x3}, false, 0, 0, 0},
         {L"The free space of Q:\\ cannot be cleaned: it is a CD or DVD drive."}},
        {"read-only volume", {false, {}, true, FILE_READ_ONLY_VOLUME, 0, 0},
         {L"The free space of Q:\\ cannot be cleaned: the drive is read-only."}},
        {"quota", {false, {}, false, 0, 1000, 0},
         {kCleanedQ, L"Disk quotas kept part of the free space of Q:\\ out of reach."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view.calls.clear();
        StartRun();
        ASSERT_TRUE(WriteText(L"Q:\\top.txt", "drive file"));
        AnswerVolume(c.answers);
        Select(L"Q:\\");
        view.answers = {IDYES};
        RunEraseJobToItsEnd();
        g_fillSystem = saved;
        std::vector<std::wstring> lines{kNotAll};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(Words(), (std::vector<std::wstring>{L"status:Erasing completed.", L"detail:" + Lines(lines)}));
        EXPECT_TRUE(FolderEntries(L"Q:").empty());
    }
}

}  // namespace
