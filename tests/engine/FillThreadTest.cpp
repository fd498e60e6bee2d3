// When the chunk filler starts threads: a file below 1 MiB is filled on the caller's thread
// whatever its pass count (a thread's start costs more than its fill, and a tree of small
// files paid that per file); a larger file with several blocks gets its fill thread. The
// stream is the same either way.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <vector>

#include "ChaoticGenerator.h"
#include "ChunkFiller.h"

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

}  // namespace
