// How the erase asks for deletions, through the deletion's system seam: the POSIX-style
// disposition first, the plain one where the system refuses it, and what a file held open by
// another program sharing everything (an indexer, a virus scanner) then leaves. Wine refuses
// the POSIX-style class; a stand-in answers as Windows 10 1709 and later do.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "EraseResultNames.h"
#include "FileOverwriter.h"
#include "FolderWalker.h"
#include "HeldFolder.h"
#include "HeldOpen.h"

namespace {

constexpr FILE_INFORMATION_CLASS kDispositionEx = static_cast<FILE_INFORMATION_CLASS>(64);
constexpr NTSTATUS kInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);

// What the stand-in does with the POSIX-style class.
enum class PosixAnswer { System, Refuse, Done };

struct Disposition {
    int informationClass;
    ULONG flags;  // the Ex class's flags, or the plain class's DeleteFile
};

struct StandIn {
    PosixAnswer answer = PosixAnswer::System;
    NTSTATUS refusal = 0;
    std::wstring goneFolder;  // where a POSIX-style deletion takes the name out of its folder
    int moved = 0;
    std::vector<Disposition> asked;
} g_standIn;

NTSTATUS NTAPI SetInformationStandIn(HANDLE item, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                     FILE_INFORMATION_CLASS informationClass)
{
    if (informationClass == FileDispositionInformation)
        g_standIn.asked.push_back({informationClass, *static_cast<BOOLEAN*>(information)});
    else if (informationClass == kDispositionEx)
        g_standIn.asked.push_back({informationClass, *static_cast<ULONG*>(information)});
    if (informationClass != kDispositionEx || g_standIn.answer == PosixAnswer::System)
        return NtSetInformationFile(item, io, information, length, informationClass);
    if (g_standIn.answer == PosixAnswer::Refuse)
        return g_standIn.refusal;
    // Done: the deletion is accepted and the name leaves its folder at once, while the data
    // stays reachable to its other holders until they let go. Here: the plain deletion, then
    // the name moved out of the folder (its data goes when the last handle closes).
    FILE_DISPOSITION_INFORMATION plain;
    plain.DoDeleteFile = TRUE;
    NTSTATUS status = NtSetInformationFile(item, io, &plain, sizeof plain, FileDispositionInformation);
    if (!NT_SUCCESS(status))
        return status;
    const std::wstring target = L"\\??\\" + g_standIn.goneFolder + L"\\" + std::to_wstring(++g_standIn.moved);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<ULONG>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
    return NtSetInformationFile(item, io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
}

class DispositionTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        g_standIn = StandIn{};
        g_standIn.goneFolder = root + L"\\gone";
        ASSERT_TRUE(CreateDirectoryW(g_standIn.goneFolder.c_str(), nullptr));
        saved = g_deletionSystem;
        g_deletionSystem.setInformationFile = SetInformationStandIn;
        g_engineTestHooks.fileDone = [](void* c, const wchar_t*, FileResult result) {
            const std::string name = NameOf(result);
            static_cast<HookRecord*>(c)->view->calls.push_back(L"file:" + std::wstring(name.begin(), name.end()));
        };
    }
    void TearDown() override
    {
        g_deletionSystem = saved;
        EngineTest::TearDown();
    }
    DeletionSystem saved{};
};

bool FolderHoldsNothing(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((L"\\\\?\\" + folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    bool empty = true;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            empty = false;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return empty;
}

// Where both dispositions are refused, the result carries the plain one's answer, the reason
// that holds on every system (the POSIX-style one is refused by more systems than the plain).
constexpr NTSTATUS kCannotDelete = static_cast<NTSTATUS>(0xC0000121);

NTSTATUS NTAPI RefuseBothDispositions(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS informationClass)
{
    return informationClass == kDispositionEx ? kInvalidParameter : kCannotDelete;
}

TEST_F(DispositionTest, ARefusedDeletionCarriesThePlainDispositionsAnswer)
{
    MakeFile(L"kept.txt");
    UniqueFile file(CreateFileW(Path(L"kept.txt").c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << GetLastError();
    g_deletionSystem.setInformationFile = RefuseBothDispositions;
    const HeldResult result = MarkForDeletion(file.get());
    EXPECT_EQ(result.refusal, HeldRefusal::System);
    EXPECT_EQ(result.status, kCannotDelete);
    file.reset();
    EXPECT_EQ(ReadText(Path(L"kept.txt")), "content");
}

// A folder with one file that another program holds open sharing everything, and one that
// nobody holds. Every deletion is asked the POSIX way first. Where that is refused (older
// systems, FAT, Wine) the plain deletion follows: the held file is overwritten and goes when
// its holder lets go, which counts as erased, but its name keeps the folder from being
// removed until then. Where it is taken, the name goes at once and so does the folder.
TEST_F(DispositionTest, HeldFileIsErasedAndItsFolderGoesWhereThePosixDeletionIsTaken)
{
    const struct {
        const char* name;
        PosixAnswer answer;
        NTSTATUS refusal;
        FolderResult folderResult;
    } cases[] = {
        {"this system", PosixAnswer::System, 0, FolderResult::CannotRemove},
        {"class unknown", PosixAnswer::Refuse, kInvalidInfoClass, FolderResult::CannotRemove},
        {"not implemented", PosixAnswer::Refuse, kNotImplemented, FolderResult::CannotRemove},
        {"file system without it", PosixAnswer::Refuse, kInvalidParameter, FolderResult::CannotRemove},
        {"taken", PosixAnswer::Done, 0, FolderResult::Erased},
    };
    const std::vector<uint8_t> original = Pattern(3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_standIn.answer = c.answer;
        g_standIn.refusal = c.refusal;
        g_standIn.asked.clear();
        view.calls.clear();
        MakeFolder(L"sel");
        const std::wstring held = Path(L"sel\\held.bin");
        ASSERT_TRUE(WriteBytes(held, original));
        ASSERT_TRUE(WriteBytes(Path(L"sel\\free.bin"), original));
        std::vector<std::vector<uint8_t>> seen;
        hooks.onPass = [&](const wchar_t* p, unsigned) { seen.push_back(ReadBytes(p)); };
        {
            HeldOpen holder(held, HoldSharing::All);
            ASSERT_TRUE(holder.Holding());
            EXPECT_EQ(ErasePath(Path(L"sel").c_str(), Control()), PathResult::OfFolder(c.folderResult));
            EXPECT_EQ(view.Only(L"file:"), (std::vector<std::wstring>{L"file:Erased", L"file:Erased"}));
            EXPECT_FALSE(Exists(held));
            EXPECT_EQ(Exists(Path(L"sel")), c.folderResult != FolderResult::Erased);
        }
        hooks.onPass = nullptr;
        ASSERT_EQ(seen.size(), 6u);  // two files of 3000 bytes, three passes each
        for (const auto& data : seen)
            EXPECT_NE(data, original);
        // Once the holder has let go, nothing of either file is left anywhere.
        EXPECT_TRUE(FolderHoldsNothing(Path(L"sel")));
        EXPECT_TRUE(FolderHoldsNothing(g_standIn.goneFolder));
        RemoveTree(Path(L"sel"));

        // Three deletions (two files and the folder), each asked the POSIX way first
        // (FILE_DISPOSITION_DELETE | FILE_DISPOSITION_POSIX_SEMANTICS), each refusal followed by
        // the plain deletion.
        std::wstring asked;
        for (const Disposition& d : g_standIn.asked)
            asked += std::to_wstring(d.informationClass) + L":" + std::to_wstring(d.flags) + L" ";
        const std::wstring each = c.answer == PosixAnswer::Done ? L"64:3 " : L"64:3 13:1 ";
        EXPECT_EQ(asked, each + each + each);
    }
}

}  // namespace
