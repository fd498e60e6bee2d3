// A write that fails in the middle of an erase, for real: tests/engine/with-unix-fixtures.sh makes
// the file immutable on the Unix side while EraseFile holds it open, and the next write is
// refused. The fill thread has filled ahead by then; none of it may reach the file.
#include <windows.h>

#include <gtest/gtest.h>

#include "ChaoticGenerator.h"
#include "ClockStreams.h"
#include "EngineTestSupport.h"
#include "EraseResultNames.h"
#include "FileOverwriter.h"
#include "KernelLimit.h"
#include "TestEnvironment.h"
#include "UnixFixtures.h"

namespace {

// Asks the wrapper to run chattr flag on a file under the fixture folder; true when done.
bool Chattr(const char* flag, const std::string& name)
{
    return FixtureRequest(std::string(flag) + " " + name);
}

class WriteFailureTest : public FixtureTest {
protected:
    void SetUp() override
    {
        FixtureTest::SetUp();
        if (HasFatalFailure())
            return;
        CreateDirectoryW(FixturePath(L"writes").c_str(), nullptr);
        const std::wstring probe = FixturePath(L"writes/probe");
        ASSERT_TRUE(WriteText(probe, "probe"));
        const bool allowed = Chattr("+i", "writes/probe");
        Chattr("-i", "writes/probe");
        DeleteFileW(probe.c_str());
        if (!allowed)
            GTEST_SKIP() << "this file system or user cannot make a file immutable";
    }
};

TEST_F(WriteFailureTest, FailedWriteEndsTheEraseAndNothingIsWrittenAfterIt)
{
    // The file becomes immutable right after a given block: the next write fails. The result
    // is 5, no further pass runs, the blocks before hold the stream, and from the failed
    // block on the file keeps what the previous pass (or the original) left there.
    constexpr uint64_t k16 = 16777216;
    const struct {
        size_t blocksPerPass;  // whole chunks and a rest of 1,000 bytes
        size_t blocksBeforeFailure;  // over the whole erase
        unsigned passesDone;
    } cases[] = {
        {4, 1, 0},    // the first pass fails at its second chunk
        {4, 5, 1},    // the second pass, in the middle
        {4, 11, 2},   // the third pass, at its rest
        {7, 12, 1},   // passes long enough to be flushed behind their writes, which goes on
    };
    PassCountSetting = 3;
    for (ChaoticKernel limit : {ChaoticKernel::Sse2, ChaoticKernel::Avx2}) {
        const KernelLimit kernels(limit);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.blocksPerPass << " blocks a pass, failure after block "
                                            << c.blocksBeforeFailure << ", kernel " << static_cast<int>(limit));
            const size_t size = (c.blocksPerPass - 1) * k16 + 1000;
            const std::wstring path = FixturePath(L"writes/failing.bin");
            const std::vector<uint8_t> original = Pattern(size);
            ASSERT_TRUE(WriteBytes(path, original));
            std::vector<std::vector<uint8_t>> passesOnDisk;
            bool madeImmutable = false;
            hooks.passes.clear();
            hooks.blocks.clear();
            hooks.onPass = [&](const wchar_t*, unsigned) { passesOnDisk.push_back(ReadBytes(path)); };
            hooks.onBlock = [&](uint64_t, uint32_t) {
                if (hooks.blocks.size() == c.blocksBeforeFailure)
                    madeImmutable = Chattr("+i", "writes/failing.bin");
            };
            SYSTEMTIME before, after;
            GetSystemTime(&before);
            const FileResult result = EraseFile(path.c_str(), view);
            GetSystemTime(&after);
            hooks.onPass = nullptr;
            hooks.onBlock = nullptr;
            ASSERT_TRUE(madeImmutable);
            ASSERT_TRUE(Chattr("-i", "writes/failing.bin"));

            EXPECT_EQ(result, FileResult::WriteIncomplete);
            std::vector<unsigned> expectedPasses;
            for (unsigned p = 1; p <= c.passesDone; ++p)
                expectedPasses.push_back(p);
            EXPECT_EQ(hooks.passes, expectedPasses);
            EXPECT_EQ(hooks.blocks.size(), c.blocksBeforeFailure);
            const std::vector<uint8_t> left = ReadBytes(path);
            ASSERT_EQ(left.size(), size) << "the file keeps its name and length";
            const size_t failedAt = static_cast<size_t>((c.blocksBeforeFailure - c.blocksPerPass * c.passesDone) * k16);
            const std::vector<uint8_t>& underneath = c.passesDone ? passesOnDisk.back() : original;
            EXPECT_TRUE(std::equal(left.begin() + failedAt, left.end(), underneath.begin() + failedAt))
                << "something was written at or after the failed block";
            std::vector<std::vector<uint8_t>> stretches = passesOnDisk;
            stretches.emplace_back(left.begin(), left.begin() + failedAt);
            EXPECT_TRUE(MatchesSomeClockReading(CandidateGenerators(before, after), stretches))
                << "the blocks before the failure are not the stream's next stretch";
            EXPECT_TRUE(view.Only(L"sound:").empty());
            EXPECT_TRUE(DeleteFileW(path.c_str()));
        }
    }
}

}  // namespace
