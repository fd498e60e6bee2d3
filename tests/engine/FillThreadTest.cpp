// The chunk filler: the blocks of a plan, for sizes far past 32 bits; when it starts threads
// (a file below 1 MiB is filled on the caller's thread whatever its pass count, since a
// thread's start costs more than its fill and a tree of small files paid that per file; a
// larger file with several blocks gets its fill thread); and the erase without the pieces
// the system may refuse it. The stream is the same either way.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <vector>

#include "ChaoticGenerator.h"
#include "ChunkFiller.h"
#include "ClockStreams.h"
#include "EngineTestSupport.h"
#include "EraseCodes.h"
#include "FileOverwriter.h"

namespace {

int ThreadsOfThisProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

TEST(ErasePlan, BlocksOfSizesPastThirtyTwoAndFortyBits)
{
    constexpr uint64_t k16 = 1ull << 24;
    const struct {
        const char* name;
        uint64_t size;
        int passes;
        uint64_t fullChunks;
        uint32_t rest;
    } cases[] = {
        {"2^32 exactly", 1ull << 32, 1, 256, 0},
        {"2^32 + 5", (1ull << 32) + 5, 3, 256, 5},
        {"2^32 + 16 MiB: one chunk if cut to 32 bits", (1ull << 32) + k16, 2, 257, 0},
        {"2^40 - 1", (1ull << 40) - 1, 1, 65535, 0xFFFFFF},
        {"2^40 + 16 MiB + 7", (1ull << 40) + k16 + 7, 5, 65537, 7},
        {"2^44 + 1", (1ull << 44) + 1, 2, 1ull << 20, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ErasePlan plan{c.size, c.passes};
        EXPECT_EQ(plan.FullChunks(), c.fullChunks);
        EXPECT_EQ(plan.Rest(), c.rest);
        const uint64_t perPass = c.fullChunks + (c.rest ? 1 : 0);
        EXPECT_EQ(plan.BlocksPerPass(), perPass);
        EXPECT_EQ(plan.Blocks(), perPass * static_cast<uint64_t>(c.passes));
        // The blocks of a pass add up to the size exactly.
        EXPECT_EQ(plan.LengthOf(0), kChunkSize);
        EXPECT_EQ(plan.LengthOf(c.fullChunks - 1), kChunkSize);
        if (c.rest)
            EXPECT_EQ(plan.LengthOf(c.fullChunks), c.rest);
        EXPECT_EQ(c.fullChunks * k16 + c.rest, c.size);
    }
}

TEST(ChunkFiller, ThreadsOnlyForFilesWorthThem)
{
    const struct {
        uint64_t size;
        int passes;
        bool threaded;
    } cases[] = {
        {600, 5, false},
        {4000, 3, false},
        {(1u << 20) - 1, 5, false},
        {1u << 20, 2, true},
        {3u << 20, 1, false},  // one block: nothing to fill ahead
        {(16u << 20) + 5, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.passes << " passes");
        const ErasePlan plan{c.size, c.passes};
        SeedChaoticGenerator(12345, 678, 9);
        const int before = ThreadsOfThisProcess();
        ChunkFiller filler;
        ASSERT_TRUE(filler.Start(plan));
        EXPECT_EQ(ThreadsOfThisProcess() > before, c.threaded);
        // The blocks are the generator's stream in order either way.
        std::vector<uint8_t> got;
        for (uint64_t block = 0; block < plan.Blocks(); ++block) {
            const uint32_t length = plan.LengthOf(block % plan.BlocksPerPass());
            const uint8_t* data = filler.Next();
            got.insert(got.end(), data, data + length);
            filler.Release();
        }
        filler.Stop();
        SeedChaoticGenerator(12345, 678, 9);
        std::vector<uint8_t> expected(got.size());
        for (auto& byte : expected)
            byte = NextChaoticByte();
        EXPECT_TRUE(got == expected);
    }
}

// What the test takes away from the filler, and what it then asked for.
struct Refusals {
    bool oneCore = false;
    bool noSecondBuffer = false;
    bool noThread = false;
    int allocations = 0;
    int threadsStarted = 0;
};

Refusals* g_refusals;

void* RefusingAllocate(size_t size)
{
    // Each file's first buffer is the one it cannot do without.
    if (++g_refusals->allocations == 2 && g_refusals->noSecondBuffer)
        return nullptr;
    return std::malloc(size);
}

HANDLE WINAPI RefusingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine,
                                   LPVOID parameter, DWORD flags, LPDWORD id)
{
    if (g_refusals->noThread)
        return NULL;
    HANDLE thread = CreateThread(security, stack, routine, parameter, flags, id);
    if (thread)
        ++g_refusals->threadsStarted;
    return thread;
}

DWORD RefusingProcessorCount()
{
    if (g_refusals->oneCore)
        return 1;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

// Puts the system's own pieces back when a test ends.
struct SystemRefused {
    explicit SystemRefused(Refusals& refusals)
    {
        g_refusals = &refusals;
        g_chunkFillerSystem = {RefusingAllocate, RefusingCreateThread, RefusingProcessorCount};
    }
    ~SystemRefused() { g_chunkFillerSystem = saved; }
    ChunkFillerSystem saved = g_chunkFillerSystem;
};

using ChunkFillerFallback = EngineTest;

// Whatever the filler could not have, the file gets the same bytes: the clock-seeded stream,
// unbroken across blocks and passes. The file is held open without delete sharing, so that
// what the last pass left stays on the disk to be read.
TEST_F(ChunkFillerFallback, EveryWayOfFillingLeavesTheSameBytesOnDisk)
{
    // Three blocks a pass, each large enough to be split between two threads.
    constexpr size_t kSize = 2 * 16777216 + 1234567;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const struct {
        const char* name;
        Refusals refusals;
        int threads;  // fill threads the filler got going
    } cases[] = {
        {"fill thread, and a helper on more than one core", {}, system.dwNumberOfProcessors > 1 ? 2 : 1},
        {"one core: no helper", {true, false, false}, 1},
        {"no second buffer: filled in turn", {false, true, false}, 0},
        {"no thread: filled in turn", {false, false, true}, 0},
    };
    PassCountSetting = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Refusals refusals = c.refusals;
        SystemRefused refused(refusals);
        const std::wstring path = Path(L"filled.bin");
        ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(kSize, 0x5A)));
        HANDLE keep = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(keep, INVALID_HANDLE_VALUE);
        SYSTEMTIME before, after;
        GetSystemTime(&before);
        EXPECT_EQ(EraseFile(path.c_str()), kCannotDelete);
        GetSystemTime(&after);
        CloseHandle(keep);
        EXPECT_EQ(refusals.threadsStarted, c.threads);

        // The second pass: the stream's bytes from size on.
        const std::vector<uint8_t> onDisk = ReadBytes(path);
        ASSERT_EQ(onDisk.size(), kSize);
        bool matches = false;
        for (ChaoticGenerator g : CandidateGenerators(before, after)) {
            std::vector<uint8_t> stream(2 * kSize);
            FillChaoticBytesScalar(g, stream.data(), stream.size());
            matches = matches || std::equal(onDisk.begin(), onDisk.end(), stream.begin() + kSize);
        }
        EXPECT_TRUE(matches) << "no clock reading of the run explains the data on disk";
        ASSERT_TRUE(DeleteFileW(path.c_str()));
    }
}

}  // namespace
