// The chunk filler: the blocks of a plan, for sizes far past 32 bits; its threads and memory
// (a file below 1 MiB is filled on the caller's thread whatever its pass count, since a
// thread's start costs more than its fill and a tree of small files paid that per file; a
// larger file with several blocks gets fill threads, never more
// than the processors the process may use less one, and never more than four buffers of
// memory whatever its size); and the erase without the pieces the system may refuse it. The
// stream is the same in every case.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "ChaoticGenerator.h"
#include "ChunkFiller.h"
#include "ClockStreams.h"
#include "EngineTestSupport.h"
#include "EraseResultNames.h"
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

int Processors(DWORD_PTR mask)
{
    int count = 0;
    for (; mask != 0; mask &= mask - 1)
        ++count;
    return count;
}

// Holds the process to its first few processors for one test, then gives them all back.
class ProcessorLimit {
public:
    explicit ProcessorLimit(int processors)
    {
        GetProcessAffinityMask(GetCurrentProcess(), &m_process, &m_system);
        DWORD_PTR limited = 0;
        for (DWORD_PTR bit = 1; bit != 0 && Processors(limited) < processors; bit <<= 1)
            if (m_process & bit)
                limited |= bit;
        m_applied = Processors(limited) == processors && SetProcessAffinityMask(GetCurrentProcess(), limited);
    }
    ~ProcessorLimit() { SetProcessAffinityMask(GetCurrentProcess(), m_process); }
    bool Applied() const { return m_applied; }

private:
    DWORD_PTR m_process = 0;
    DWORD_PTR m_system = 0;
    bool m_applied = false;
};

int UsableProcessors()
{
    DWORD_PTR process = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    return Processors(process);
}

// Takes every block of the plan from the filler and checks it against the scalar stream from
// the same words, a block at a time, in expected (a block's room, made beforehand so that it
// is not counted with the filler's memory); sample runs after each block is handed out.
template <typename Sample>
bool GivesTheScalarStream(ChunkFiller& filler, const ErasePlan& plan, ChaoticGenerator words,
                          std::vector<uint8_t>& expected, Sample sample)
{
    expected.resize(kChunkSize);
    bool same = true;
    for (uint64_t block = 0; block < plan.Blocks(); ++block) {
        const uint32_t length = plan.LengthOf(block % plan.BlocksPerPass());
        const uint8_t* data = filler.Next();
        sample();
        FillChaoticBytesScalar(words, expected.data(), length);
        same = same && std::memcmp(data, expected.data(), length) == 0;
        filler.BlockWritten();
    }
    return same;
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
    const bool severalCores = UsableProcessors() > 1;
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
    std::vector<uint8_t> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.passes << " passes");
        const ErasePlan plan{c.size, c.passes};
        SeedChaoticGenerator(12345, 678, 9);
        const ChaoticGenerator words = g_chaoticGenerator;
        const int before = ThreadsOfThisProcess();
        ChunkFiller filler;
        ASSERT_TRUE(filler.Start(plan));
        EXPECT_EQ(ThreadsOfThisProcess() > before, c.threaded && severalCores);
        // The blocks are the generator's stream in order either way.
        EXPECT_TRUE(GivesTheScalarStream(filler, plan, words, expected, [] {}));
        filler.Stop();
    }
}

TEST(ChunkFiller, FillThreadsStayBelowTheUsableProcessors)
{
    // Two passes over three whole chunks and a rest: the slices of the rest block and the
    // turn from one pass to the next are taken by whichever thread comes first.
    const ErasePlan plan{3ull * kChunkSize + 777777, 2};
    const int machine = UsableProcessors();
    std::vector<uint8_t> expected;
    for (int processors : {1, 2, 3, machine}) {
        SCOPED_TRACE(testing::Message() << processors << " processors");
        ProcessorLimit limit(processors);
        if (!limit.Applied()) {
            std::printf("not checked with %d processors: this machine lets the process use %d\n", processors,
                        machine);
            continue;
        }
        SeedChaoticGenerator(4242, 17, 31337);
        const ChaoticGenerator words = g_chaoticGenerator;
        const int before = ThreadsOfThisProcess();
        ChunkFiller filler;
        ASSERT_TRUE(filler.Start(plan));
        const int started = ThreadsOfThisProcess() - before;
        EXPECT_LE(started, processors - 1);
        // A second processor is used: some thread fills ahead of the writes.
        if (processors > 1)
            EXPECT_GE(started, 1);
        EXPECT_TRUE(GivesTheScalarStream(filler, plan, words, expected, [] {}));
        filler.Stop();
        EXPECT_EQ(ThreadsOfThisProcess(), before);
    }
}

TEST(ChunkFiller, MemoryStaysWithinFourBuffersWhateverTheSize)
{
    // Twelve blocks of 16 MiB: the fill threads run ahead of the caller as far as the ring
    // lets them, and no further.
    const ErasePlan plan{12ull * kChunkSize, 1};
    SeedChaoticGenerator(99, 98, 97);
    const ChaoticGenerator words = g_chaoticGenerator;
    std::vector<uint8_t> expected(kChunkSize, 1);  // the checker's own room, counted before
    PROCESS_MEMORY_COUNTERS counters{};
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    const double before = static_cast<double>(counters.WorkingSetSize);
    double grown = 0;
    ChunkFiller filler;
    ASSERT_TRUE(filler.Start(plan));
    // Let the fill threads fill every buffer they may before the first block is taken.
    Sleep(200);
    EXPECT_TRUE(GivesTheScalarStream(filler, plan, words, expected, [&] {
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        const double now = static_cast<double>(counters.WorkingSetSize) - before;
        grown = now > grown ? now : grown;
    }));
    filler.Stop();
    const double mib = grown / (1 << 20);
    std::printf("working set grew by at most %.1f MiB\n", mib);
    // Four buffers and what the fill threads take (under Wine about 1 MiB each); a fifth
    // buffer would be 16 MiB more.
    EXPECT_LE(mib, 4 * 16 + 12);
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

int RefusingUsableCores()
{
    return g_refusals->oneCore ? 1 : UsableProcessors();
}

// Puts the system's own pieces back when a test ends.
struct SystemRefused {
    explicit SystemRefused(Refusals& refusals)
    {
        g_refusals = &refusals;
        g_chunkFillerSystem = {RefusingAllocate, RefusingCreateThread, RefusingUsableCores};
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
    // Three blocks a pass, each shared out in slices among the fill threads.
    constexpr size_t kSize = 2 * 16777216 + 1234567;
    int threads = UsableProcessors() - 1;
    if (threads > ChunkFiller::kMaxFillThreads)
        threads = ChunkFiller::kMaxFillThreads;
    const struct {
        const char* name;
        Refusals refusals;
        int threads;  // fill threads the filler got going
    } cases[] = {
        {"fill threads on every usable core but one", {}, threads},
        {"one core: the caller fills every block", {true, false, false}, 0},
        {"no second buffer: a ring of one, the threads wait for each write", {false, true, false}, threads},
        {"no thread: the caller fills every block", {false, false, true}, 0},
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
        EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::CannotDelete);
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
