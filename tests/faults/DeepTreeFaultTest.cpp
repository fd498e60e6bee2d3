// A tree far deeper than the worker's stack could hold if the walk used it per level, erased
// through the menu and the real progress dialog. The worker is left a small part of its stack
// (the rest taken by frames that never return before it starts the job), so that a walk that
// goes down by calling itself dies well within the tree; the walk must go down as far as the
// file system does without using the stack per level, and tell the truth when it cannot get
// the memory for a level.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FaultRun.h"
#include "FolderWalker.h"
#include "ProgressDialog.h"

namespace faults {
namespace {

constexpr size_t kWantedLevels = 3000;
// The walk that called itself once per level used about 830 bytes of stack a level: a 1 MiB
// stack (Explorer's) held about 1,260 levels, and that walk died at 1,400 levels on it here.
// The worker is left kStackLeft of its stack, which such a walk fills at about 240 levels.
// Wine gives every thread at least 1 MiB whatever the program asks for, and a tree deep enough
// for that would take a quarter of an hour there: Wine's answer to a handle's name, which the
// walk asks for several times a level to check where it is, costs time that grows faster than
// the depth. And under Wine every rename and removal goes through the Linux path Wine
// recorded, which must fit Linux's PATH_MAX of 4096 bytes.
constexpr size_t kWineLevels = 600;
constexpr size_t kStackLeft = 192 * 1024;
constexpr size_t kLinuxPathMax = 4096;
// The bottom file is renamed to the fixed name (27 bytes with its slash); a few bytes in hand.
constexpr size_t kFixedNameBytes = 27;
constexpr size_t kMargin = 16;

// How many levels of one-letter folders (each "/a" on the Linux side) to make below folder:
// kWantedLevels on Windows, kWineLevels under Wine, 0 where the Linux path of folder is too
// long for that many.
size_t LevelsBelow(const std::wstring& folder)
{
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixFileName)
        return kWantedLevels;
    char* unixName = unixFileName(folder.c_str());
    if (!unixName)
        return 0;
    const size_t length = std::strlen(unixName);
    HeapFree(GetProcessHeap(), 0, unixName);
    return length + 2 * kWineLevels + kFixedNameBytes + kMargin < kLinuxPathMax ? kWineLevels : 0;
}

NTSTATUS CreateFolderInside(HANDLE folder, const wchar_t* name, HANDLE& out)
{
    UNICODE_STRING unicodeName;
    unicodeName.Buffer = const_cast<wchar_t*>(name);
    unicodeName.Length = static_cast<USHORT>(std::wcslen(name) * sizeof(wchar_t));
    unicodeName.MaximumLength = unicodeName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io;
    return NtCreateFile(&out, FILE_LIST_DIRECTORY | FILE_ADD_SUBDIRECTORY | FILE_ADD_FILE | SYNCHRONIZE, &attributes,
                        &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_CREATE,
                        FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

// levels folders called "a", each inside the one before, below top (which exists), and a
// file "f" with content in the deepest. Made relative to the folder made last, so that no
// full path is ever handed to the system. False with the level reached on a failure.
bool MakeChain(const std::wstring& top, size_t levels, size_t& made)
{
    made = 0;
    HANDLE folder = CreateFileW(top.c_str(), FILE_LIST_DIRECTORY | FILE_ADD_SUBDIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    for (; made < levels; ++made) {
        HANDLE next = nullptr;
        const NTSTATUS status = CreateFolderInside(folder, L"a", next);
        CloseHandle(folder);
        if (!NT_SUCCESS(status)) {
            std::printf("level %zu: NtCreateFile 0x%08lx\n", made + 1, static_cast<unsigned long>(status));
            return false;
        }
        folder = next;
    }
    UNICODE_STRING fileName;
    fileName.Buffer = const_cast<wchar_t*>(L"f");
    fileName.Length = sizeof(wchar_t);
    fileName.MaximumLength = fileName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &fileName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE file = nullptr;
    NTSTATUS status = NtCreateFile(&file, FILE_WRITE_DATA | SYNCHRONIZE, &attributes, &io, nullptr, 0, 0, FILE_CREATE,
                                   FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    CloseHandle(folder);
    if (!NT_SUCCESS(status))
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, "bottom", 6, &written, nullptr) && written == 6;
    CloseHandle(file);
    return ok;
}

// The chain below top as it stands: its folder names from the top down, and whether the
// deepest one still holds the file "f" with its content.
struct ChainState {
    std::vector<std::wstring> names;
    bool fileKept = false;
};

ChainState ReadChain(const std::wstring& top)
{
    ChainState state;
    std::wstring path = L"\\\\?\\" + top;
    for (;;) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE)
            break;
        std::wstring sub;
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                sub = name;
            else if (name == L"f")
                state.fileKept = ReadText(path + L"\\f") == "bottom";
        } while (FindNextFileW(find, &entry));
        FindClose(find);
        if (sub.empty())
            break;
        state.names.push_back(sub);
        path += L"\\" + sub;
    }
    return state;
}

// Removes what is left of a chain from the bottom up, without recursion: this program's own
// stack is as small as the worker's.
void RemoveChain(const std::wstring& top)
{
    const ChainState state = ReadChain(top);
    std::vector<std::wstring> paths;
    std::wstring path = L"\\\\?\\" + top;
    for (const auto& name : state.names) {
        path += L"\\" + name;
        paths.push_back(path);
    }
    for (auto at = paths.rbegin(); at != paths.rend(); ++at) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((*at + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW((*at + L"\\" + entry.cFileName).c_str());
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(at->c_str());
    }
}

// The worker the progress dialog starts, left kStackLeft of its stack.
LPTHREAD_START_ROUTINE g_worker;

DWORD TakeStackThenWork(LPVOID parameter, uintptr_t stackBottom)
{
    volatile char frame[16 * 1024];
    frame[0] = 0;
    const uintptr_t here = reinterpret_cast<uintptr_t>(&frame[0]);
    if (here - stackBottom > kStackLeft + sizeof frame)
        return TakeStackThenWork(parameter, stackBottom) + frame[0];  // never a tail call
    return g_worker(parameter);
}

DWORD WINAPI WorkerOnLittleStack(LPVOID parameter)
{
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(&region, &region, sizeof region) != sizeof region)
        return g_worker(parameter);
    return TakeStackThenWork(parameter, reinterpret_cast<uintptr_t>(region.AllocationBase));
}

HANDLE WINAPI CreateWorkerOnLittleStack(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                        LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags,
                                        LPDWORD threadId)
{
    g_worker = routine;
    return CreateThread(attributes, stackSize, WorkerOnLittleStack, parameter, flags, threadId);
}

class DeepTreeFaults : public FaultTest {
protected:
    void TearDown() override
    {
        RemoveChain(Path(L"deep"));
        FaultTest::TearDown();
    }

    // The chain below root\deep; levels 0 when the platform cannot hold a deep one here.
    size_t MakeDeepTree(size_t wanted)
    {
        MakeFolder(L"deep");
        size_t made = 0;
        EXPECT_TRUE(MakeChain(Path(L"deep"), wanted, made)) << "made " << made << " of " << wanted << " levels";
        return made == wanted ? wanted : 0;
    }
};

TEST_F(DeepTreeFaults, TreeDeeperThanTheWorkersStackCouldWalkIsErased)
{
    const size_t levels = LevelsBelow(Path(L"deep"));
    if (levels == 0)
        GTEST_SKIP() << "the Linux path of the scratch folder is too long for a tree of " << kWineLevels
                     << " levels under Wine";
    std::printf("erasing %zu levels of one-letter folders\n", levels);
    DWORD start = GetTickCount();
    ASSERT_EQ(MakeDeepTree(levels), levels);
    std::printf("tree made in %lu ms\n", GetTickCount() - start);
    ASSERT_EQ(ReadChain(Path(L"deep")).names.size(), levels);

    RunRecord run;
    start = GetTickCount();
    const ProgressDialogSystem previous = g_progressDialogSystem;
    g_progressDialogSystem.createThread = CreateWorkerOnLittleStack;
    EraseThroughTheMenu({Path(L"deep")}, run);
    g_progressDialogSystem = previous;
    std::printf("erased through the dialog in %lu ms\n", GetTickCount() - start);

    EXPECT_FALSE(Exists(Path(L"deep")));
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(run.files[0].second, FileResult::Erased);
    EXPECT_EQ(run.files[0].first.size(), Path(L"deep").size() + 2 * levels + 2) << "the bottom file, shown whole";
    EXPECT_EQ(run.status, kAllErased);
    EXPECT_FALSE(run.pressedClose) << "the dialog closes by itself after a full success";
    EXPECT_EQ(g_jobRunning, 0);
}

// The walk's memory for one level refused at a chosen depth (0 is the selected folder).
size_t g_refusedDepth = 0;

void* RefuseLevelAtDepth(size_t bytes, size_t depth)
{
    return depth == g_refusedDepth ? nullptr : std::malloc(bytes);
}

TEST_F(DeepTreeFaults, WalkWithoutMemoryForALevelFailsHonestlyAndEndsTheRun)
{
    // The level that gets no memory is not entered: it stays as it was, and so does every
    // folder above it; nothing is reported erased, the dialog says some objects could not be
    // erased, and the run ends (the next erase may start).
    constexpr size_t kLevels = 40;
    const size_t depths[] = {0, 25, kLevels};
    for (const size_t depth : depths) {
        SCOPED_TRACE("no memory at depth " + std::to_string(depth));
        ASSERT_EQ(MakeDeepTree(kLevels), kLevels);
        const WalkerSystem previous = g_walkerSystem;
        g_refusedDepth = depth;
        g_walkerSystem.allocateLevel = RefuseLevelAtDepth;
        RunRecord run;
        EraseThroughTheMenu({Path(L"deep")}, run);
        g_walkerSystem = previous;

        const ChainState left = ReadChain(Path(L"deep"));
        EXPECT_EQ(left.names, std::vector<std::wstring>(kLevels, L"a")) << "every folder under its own name";
        EXPECT_TRUE(left.fileKept);
        EXPECT_TRUE(run.files.empty());
        EXPECT_TRUE(run.notified.empty());
        EXPECT_EQ(run.status, kCompleted);
        EXPECT_EQ(run.detail, kSomeNotErased);
        EXPECT_TRUE(run.pressedClose);
        EXPECT_EQ(g_jobRunning, 0);
        RemoveChain(Path(L"deep"));
        RemoveDirectoryW(Path(L"deep").c_str());
    }
}

}  // namespace
}  // namespace faults
