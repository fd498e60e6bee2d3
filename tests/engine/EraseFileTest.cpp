// EraseFile on real files under Wine: pass counts, chunking, the data each pass leaves on
// the disk, the fixed name, read-only and locked files, the display copy.
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "ChaoticGenerator.h"
#include "ChunkFiller.h"
#include "ClockStreams.h"
#include "EngineTestSupport.h"
#include "EraseResultNames.h"
#include "FileOverwriter.h"
#include "HeldOpen.h"
#include "KernelLimit.h"

namespace {

using EraseFileTest = EngineTest;

TEST(AutoPassCount, ChosenBySizeOnSixtyFourBits)
{
    const struct {
        uint64_t size;
        int passes;
    } cases[] = {
        {0, 5},           {1, 5},           {1023, 5},          {1024, 3},          {5119, 3},
        {5120, 1},        {0x7FFFFFFFull, 1}, {0x80000000ull, 1}, {0x100000000ull, 1}, {0x100000001ull, 1},
        {0x100000400ull, 1},  // would look like 1024 if cut to 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoPassCount(c.size), c.passes) << c.size;
}

TEST_F(EraseFileTest, PassCountFollowsSizeAndSetting)
{
    const struct {
        size_t size;
        int32_t setting;
        unsigned passes;
    } cases[] = {
        {0, 0, 5},   {1023, 0, 5}, {1024, 0, 3}, {5119, 0, 3}, {5120, 0, 1}, {100, 2, 2},
        {100, 0, 5}, {100, 6, 5},  {100, -1, 5}, {5120, 5, 5}, {5120, 4, 4}, {1023, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " setting " << c.setting);
        std::wstring path = Path(L"sized.bin");
        ASSERT_TRUE(WriteBytes(path, Pattern(c.size)));
        PassCountSetting = c.setting;
        hooks.passes.clear();
        hooks.blocks.clear();
        EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::Erased);
        std::vector<unsigned> expected;
        for (unsigned p = 1; p <= c.passes; ++p)
            expected.push_back(p);
        EXPECT_EQ(hooks.passes, expected);
        // Every pass writes the whole file once; an empty file gets no write at all.
        EXPECT_EQ(hooks.blocks.size(), c.size ? c.passes : 0u);
        EXPECT_FALSE(Exists(path));
        EXPECT_FALSE(Exists(L"\\\\?\\" + cwd + L"\\this file has been erased."));
    }
}

TEST_F(EraseFileTest, WritesWholeSixteenMebibyteChunksThenTheRest)
{
    constexpr uint32_t k16 = 16777216;
    const struct {
        size_t size;
        std::vector<std::pair<uint64_t, uint32_t>> blocks;
    } cases[] = {
        {k16 - 1, {{0, k16 - 1}}},
        {k16, {{0, k16}}},
        {k16 + 1, {{0, k16}, {k16, 1}}},
        {40000000, {{0, k16}, {k16, k16}, {2ull * k16, 6445568}}},
    };
    PassCountSetting = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::wstring path = Path(L"big.bin");
        ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(c.size, 0x5A)));
        hooks.blocks.clear();
        EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::Erased);
        std::vector<std::pair<uint64_t, uint32_t>> expected = c.blocks;
        expected.insert(expected.end(), c.blocks.begin(), c.blocks.end());  // the second pass
        EXPECT_EQ(hooks.blocks, expected);
        EXPECT_FALSE(Exists(path));
    }
}

TEST_F(EraseFileTest, EachPassLeavesTheNextStretchOfTheClockSeededStreamOnDisk)
{
    // The fill thread works a block ahead of the writes, across chunks and passes; with the
    // vector kernels switched off in turn, the data must stay the scalar stream.
    const struct {
        size_t size;
        int32_t setting;
    } cases[] = {
        {3000, 0},                  // three automatic passes of a small file
        {16777216 + 5, 2},          // one stream across chunks and passes
        {2 * 16777216 + 1000, 3},   // whole chunks and a rest, three passes
    };
    for (ChaoticKernel limit : {ChaoticKernel::Scalar, ChaoticKernel::Sse2, ChaoticKernel::Avx2}) {
        KernelLimit kernel(limit);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << c.size << " kernel " << static_cast<int>(limit));
            std::wstring path = Path(L"watched.bin");
            const std::vector<uint8_t> original = Pattern(c.size);
            ASSERT_TRUE(WriteBytes(path, original));
            PassCountSetting = c.setting;
            std::vector<std::vector<uint8_t>> seen;
            hooks.onPass = [&](const wchar_t* p, unsigned) {
                EXPECT_EQ(std::wstring(p), path);
                seen.push_back(ReadBytes(path));
            };
            SYSTEMTIME before, after;
            GetSystemTime(&before);
            EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::Erased);
            GetSystemTime(&after);
            hooks.onPass = nullptr;

            const size_t passes = c.setting ? static_cast<size_t>(c.setting) : 3;
            ASSERT_EQ(seen.size(), passes);
            EXPECT_TRUE(MatchesSomeClockReading(CandidateGenerators(before, after), seen))
                << "no clock reading of the run explains the data on disk";
            EXPECT_NE(seen[0], seen[1]);
            EXPECT_NE(seen[0], original);
            EXPECT_FALSE(Exists(path));
        }
    }
}

TEST_F(EraseFileTest, ReadOnlyFileIsErased)
{
    MakeFile(L"readonly.txt");
    std::wstring path = Path(L"readonly.txt");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::Erased);
    EXPECT_FALSE(Exists(path));
}

TEST_F(EraseFileTest, FileLockedByAnotherProcessIsLeftAsItWasFound)
{
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        std::wstring path = Path(readOnly ? L"locked-ro.txt" : L"locked.txt");
        ASSERT_TRUE(WriteText(path, "keep me"));
        if (readOnly)
            ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        const DWORD attributesBefore = GetFileAttributesW(path.c_str());
        {
            HeldOpen held(path, HoldSharing::Read);
            ASSERT_TRUE(held.Holding());
            view.calls.clear();
            EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::CannotOpen);
        }
        EXPECT_EQ(ReadText(path), "keep me");
        EXPECT_EQ(GetFileAttributesW(path.c_str()), attributesBefore);
        EXPECT_EQ(view.Only(L"sound:").size(), 0u);
        EXPECT_EQ(view.Only(L"detail:").size(), 1u);
    }
}

// Without a buffer nothing is written: the file keeps its bytes, its name and its read-only mark.
TEST_F(EraseFileTest, NoBufferGivesThreeAndLeavesTheFileAsItWasFound)
{
    const std::wstring path = Path(L"no-buffer.txt");
    ASSERT_TRUE(WriteText(path, "keep me"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const DWORD attributesBefore = GetFileAttributesW(path.c_str());
    const ChunkFillerSystem saved = g_chunkFillerSystem;
    g_chunkFillerSystem.allocate = [](size_t) -> void* { return nullptr; };
    const FileResult result = EraseFile(path.c_str(), view);
    g_chunkFillerSystem = saved;
    EXPECT_EQ(result, FileResult::NoBuffer);
    EXPECT_EQ(ReadText(path), "keep me");
    EXPECT_EQ(GetFileAttributesW(path.c_str()), attributesBefore);
    EXPECT_TRUE(hooks.blocks.empty());
}

// The system's flush, refused at call number refuseAt (0: never) as a failing device would.
// A plain function, not a lambda: on i686 the replaceable flush is a stdcall pointer.
int flushes, refuseAt;
BOOL WINAPI FlushRefusedAtTurn(HANDLE file)
{
    if (++flushes == refuseAt) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    return FlushFileBuffers(file);
}

// A pass that cannot be forced to the device ends the erase at once with 5: no later pass,
// no block after it, no rename and no delete. The file's read-only mark is not put back: the
// file is no longer as it was found.
TEST_F(EraseFileTest, RefusedFlushEndsTheEraseWithFiveAndNothingAfterIt)
{
    const OverwriterSystem saved = g_overwriterSystem;
    g_overwriterSystem.flushFileBuffers = FlushRefusedAtTurn;
    PassCountSetting = 3;
    for (int at : {1, 3}) {
        SCOPED_TRACE("refused at pass " + std::to_string(at));
        flushes = 0;
        refuseAt = at;
        hooks.passes.clear();
        hooks.blocks.clear();
        const std::wstring path = Path(L"flush-" + std::to_wstring(at) + L".bin");
        ASSERT_TRUE(WriteBytes(path, Pattern(5000)));
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::WriteIncomplete);
        EXPECT_EQ(hooks.passes.size(), static_cast<size_t>(at - 1));
        EXPECT_EQ(hooks.blocks.size(), static_cast<size_t>(at));  // one block a pass
        EXPECT_EQ(flushes, at);
        EXPECT_EQ(ReadBytes(path).size(), 5000u);  // still there, under its own name
        EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }
    g_overwriterSystem = saved;
}

// The view is told the bytes written over all passes: 0 first, then no more than about ten
// reports a second, and last where the writes stopped: the whole after a full overwrite, the
// passes done so far when a flush was refused.
TEST_F(EraseFileTest, ProgressCountsEveryPassAndEndsWhereTheWritesStopped)
{
    const OverwriterSystem saved = g_overwriterSystem;
    g_overwriterSystem.flushFileBuffers = FlushRefusedAtTurn;
    const struct {
        size_t size;
        int refuseAt;      // 0: no flush refused
        uint64_t lastDone;
    } cases[] = {
        {5000, 0, 15000},                          // a small file: its start and its end only
        {5000, 2, 10000},                          // two passes written, the second not forced
        {40000000, 0, 120000000},                  // three blocks a pass
        {200u << 20, 0, 600ull << 20},             // long enough for reports on the way
    };
    PassCountSetting = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " refused at " + std::to_string(c.refuseAt));
        flushes = 0;
        refuseAt = c.refuseAt;
        view.progress.clear();
        const std::wstring path = Path(L"progress.bin");
        ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(c.size, 0x3C)));
        EraseFile(path.c_str(), view);
        const auto& seen = view.progress;
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.front().done, 0u);
        EXPECT_EQ(seen.back().done, c.lastDone);
        // A small file reports its start and its end; one more report on the way only for
        // each tenth of a second its passes took (a loaded machine may be that slow), never
        // one per block.
        if (c.size < (16u << 20))
            EXPECT_LE(seen.size(), 2u + (seen.back().at - seen.front().at) / 90u) << "a report per block";
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].total, 3ull * c.size);
            if (i == 0)
                continue;
            EXPECT_GE(seen[i].done, seen[i - 1].done) << i;
            // Between reports on the way (the last may follow one at once), a tenth of a second.
            if (i + 1 < seen.size())
                EXPECT_GE(seen[i].at - seen[i - 1].at, 90u) << i;
        }
        DeleteFileW(path.c_str());
    }
    g_overwriterSystem = saved;
}

TEST_F(EraseFileTest, MissingFileGivesCannotOpen)
{
    std::wstring path = Path(L"gone.txt");
    EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::CannotOpen);
    EXPECT_EQ(view.calls, std::vector<std::wstring>{L"detail:" + path});
}

TEST_F(EraseFileTest, PathIsShownWithNoBreakSpacesAndTheFileErasedByItsRealName)
{
    MakeFolder(L"my documents");
    MakeFile(L"my documents\\a b  c.txt");
    std::wstring path = Path(L"my documents\\a b  c.txt");
    EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::Erased);
    std::wstring shown = path;
    for (auto& ch : shown)
        if (ch == L' ')
            ch = L'\u00A0';
    EXPECT_EQ(view.calls, (std::vector<std::wstring>{L"detail:" + shown, L"sound:204 finished=0"}));
    EXPECT_FALSE(Exists(path));
}

TEST_F(EraseFileTest, FixedNameIsTakenInsideTheFilesOwnFolder)
{
    // Another opener that shares everything keeps the erased file from going until it lets
    // go: meanwhile the file shows where the engine renamed it.
    MakeFile(L"victim.txt");
    HANDLE other = CreateFileW(Path(L"victim.txt").c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const FileResult result = EraseFile(Path(L"victim.txt").c_str(), view);
    // The fixed name ends in a dot: only the long-path form reaches it.
    const std::wstring fixed = L"\\\\?\\" + Path(L"this file has been erased.");
    EXPECT_FALSE(Exists(Path(L"victim.txt")));
    EXPECT_FALSE(Exists(L"\\\\?\\" + cwd + L"\\this file has been erased."));
    const bool renamedBeside = Exists(fixed);
    CloseHandle(other);
    EXPECT_TRUE(renamedBeside);
    EXPECT_FALSE(Exists(fixed));
    // The deletion waits for the other opener only: erased.
    EXPECT_EQ(result, FileResult::Erased);
}

TEST_F(EraseFileTest, FixedNameTakenBesideTheFileDeletesItUnderItsOwnName)
{
    // The fixed name ends in a dot: only the long-path form reaches it.
    const std::wstring beside = L"\\\\?\\" + Path(L"this file has been erased.");
    const std::wstring current = L"\\\\?\\" + cwd + L"\\this file has been erased.";
    for (const std::wstring& taken : {beside, current})
        ASSERT_TRUE(WriteText(taken, "someone else's"));
    MakeFile(L"victim.txt");
    EXPECT_EQ(EraseFile(Path(L"victim.txt").c_str(), view), FileResult::Erased);
    EXPECT_FALSE(Exists(Path(L"victim.txt")));
    EXPECT_EQ(ReadText(beside), "someone else's");
    EXPECT_EQ(ReadText(current), "someone else's");
}

TEST_F(EraseFileTest, FileThatCannotBeDeletedIsOverwrittenAndReportsCannotDelete)
{
    // Another opener that allows reading and writing but not deletion: the overwrite goes
    // through, the move and the delete cannot.
    std::wstring path = Path(L"undeletable.bin");
    const std::vector<uint8_t> original = Pattern(4000);
    ASSERT_TRUE(WriteBytes(path, original));
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::CannotDelete);
    CloseHandle(other);
    std::vector<uint8_t> after = ReadBytes(path);
    EXPECT_EQ(after.size(), original.size());
    EXPECT_NE(after, original);
    EXPECT_EQ(hooks.passes.size(), 3u);
    EXPECT_TRUE(view.Only(L"sound:").empty());
}

}  // namespace

// A name of data that has more than one: the data belongs to every name, so this name goes
// alone and the data stays as it was, read-only mark included, for the name that remains.
// Once the last name is reached, it has one link and is erased as a file.
TEST_F(EraseFileTest, SecondNameGoesAloneAndTheDataKeepsItsReadOnlyMark)
{
    const std::vector<uint8_t> original = Pattern(3000);
    for (bool readOnly : {false, true}) {
        for (bool twoNames : {false, true}) {
            SCOPED_TRACE(testing::Message() << (readOnly ? "read-only" : "writable") << ", "
                                            << (twoNames ? "two names" : "one name"));
            MakeFolder(L"sel");
            MakeFolder(L"store");
            const std::wstring chosen = Path(L"sel\\chosen.bin");
            const std::wstring other = Path(L"store\\other.bin");
            ASSERT_TRUE(WriteBytes(chosen, original));
            if (twoNames)
                ASSERT_TRUE(CreateHardLinkW(other.c_str(), chosen.c_str(), nullptr));
            if (readOnly)
                ASSERT_TRUE(SetFileAttributesW(chosen.c_str(), FILE_ATTRIBUTE_READONLY));
            const DWORD attributesBefore = GetFileAttributesW(chosen.c_str());
            hooks.passes.clear();

            EXPECT_EQ(EraseFile(chosen.c_str(), view), FileResult::Erased);
            EXPECT_FALSE(Exists(chosen));
            if (twoNames) {
                EXPECT_TRUE(hooks.passes.empty()) << "the data of a name that remains is overwritten";
                EXPECT_EQ(ReadBytes(other), original);
                EXPECT_EQ(GetFileAttributesW(other.c_str()), attributesBefore);
                SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(other.c_str());
            } else {
                EXPECT_EQ(hooks.passes.size(), 3u);
            }
            RemoveTree(Path(L"sel"));
            RemoveTree(Path(L"store"));
        }
    }

    // Both names chosen: the first goes as a name, and the data keeps its mark for the second,
    // which is then the last name and is overwritten.
    MakeFolder(L"both");
    const std::wstring first = Path(L"both\\one.bin");
    const std::wstring second = Path(L"both\\two.bin");
    ASSERT_TRUE(WriteBytes(first, original));
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), first.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesW(first.c_str(), FILE_ATTRIBUTE_READONLY));
    hooks.passes.clear();
    EXPECT_EQ(EraseFile(first.c_str(), view), FileResult::Erased);
    EXPECT_TRUE(hooks.passes.empty());
    EXPECT_NE(GetFileAttributesW(second.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    std::vector<uint8_t> seen;
    hooks.onPass = [&](const wchar_t* path, unsigned) { seen = ReadBytes(path); };
    EXPECT_EQ(EraseFile(second.c_str(), view), FileResult::Erased);
    hooks.onPass = nullptr;
    EXPECT_EQ(hooks.passes.size(), 3u);
    EXPECT_EQ(seen.size(), original.size());
    EXPECT_NE(seen, original);
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));
}

// A program that holds a file open sharing everything (an indexer, a virus scanner) does not
// keep it from being erased: its data is overwritten, its name scrubbed, and it goes when the
// holder lets go. That is reported as erased, as Windows reports it.
TEST_F(EraseFileTest, FileHeldBySharingHolderIsErasedAndGoesWhenTheHolderLetsGo)
{
    const std::wstring path = Path(L"indexed.bin");
    const std::vector<uint8_t> original = Pattern(3000);
    ASSERT_TRUE(WriteBytes(path, original));
    std::vector<uint8_t> seen;
    hooks.onPass = [&](const wchar_t* p, unsigned) { seen = ReadBytes(p); };
    {
        HeldOpen held(path, HoldSharing::All);
        ASSERT_TRUE(held.Holding());
        EXPECT_EQ(EraseFile(path.c_str(), view), FileResult::Erased);
        EXPECT_FALSE(Exists(path));
    }
    EXPECT_EQ(seen.size(), original.size());
    EXPECT_NE(seen, original);
    EXPECT_FALSE(Exists(L"\\\\?\\" + Path(kErasedFileName)));
}

// Another program writes into the file while it is overwritten (the data handle shares
// writing, as it must for a file that others hold open): what it added after the passes
// began is overwritten too, before the file goes; a file that keeps growing is not reported
// erased and stays.
TEST_F(EraseFileTest, BytesAddedDuringTheOverwriteAreOverwrittenOrTheFileIsNotErased)
{
    const std::string marker = "ADDED-WHILE-ERASING-";
    std::string added;
    while (added.size() < 3000)
        added += marker;
    const struct {
        const char* name;
        bool everyBlock;  // false: once, after the first block
        FileResult result;
    } cases[] = {
        {"grows once", false, FileResult::Erased},
        {"keeps growing", true, FileResult::WriteIncomplete},
    };
    PassCountSetting = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Path(L"growing.bin");
        ASSERT_TRUE(WriteBytes(path, Pattern(5000)));
        int appends = 0;
        hooks.onBlock = [&](uint64_t, uint32_t) {
            if (!c.everyBlock && appends > 0)
                return;
            HANDLE writer = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(writer, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(writer, added.data(), static_cast<DWORD>(added.size()), &written, nullptr);
            CloseHandle(writer);
            ++appends;
        };
        std::vector<uint8_t> last;
        hooks.onPass = [&](const wchar_t* p, unsigned) { last = ReadBytes(p); };
        hooks.blocks.clear();
        EXPECT_EQ(EraseFile(path.c_str(), view), c.result);
        hooks.onBlock = nullptr;
        hooks.onPass = nullptr;
        const std::string onDisk(last.begin(), last.end());
        if (c.result == FileResult::Erased) {
            EXPECT_FALSE(Exists(path));
            EXPECT_EQ(last.size(), 8000u);
            EXPECT_EQ(onDisk.find(marker), std::string::npos) << "the added bytes were left as they were";
            // Two passes over the file as it was, then two over what was added.
            EXPECT_EQ(hooks.blocks, (std::vector<std::pair<uint64_t, uint32_t>>{
                                        {0, 5000}, {0, 5000}, {5000, 3000}, {5000, 3000}}));
        } else {
            EXPECT_TRUE(Exists(path));
            DeleteFileW(path.c_str());
        }
    }
}

// Compressed and sparse files, as the folder's listing shows them (Wine never does: the
// attributes are given to the entry here). A compressed file is decompressed before its
// passes, since rewriting compressed units in place need not reach the clusters they were in;
// one that cannot be decompressed is left as it was found. A sparse file is overwritten as it
// is: its holes hold nothing, its allocated ranges are rewritten in place.
struct DecompressRecord {
    enum class Answer { Accept, Refuse, System } answer = Answer::System;
    std::vector<std::pair<DWORD, USHORT>> asked;  // control code, compression state
    std::vector<size_t> blocksBefore;
    const HookRecord* hooks = nullptr;
} g_decompress;

BOOL WINAPI DeviceControlStandIn(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                 LPDWORD returned, LPOVERLAPPED overlapped)
{
    g_decompress.asked.emplace_back(code, inSize >= sizeof(USHORT) ? *static_cast<USHORT*>(in) : 0xFFFF);
    g_decompress.blocksBefore.push_back(g_decompress.hooks->blocks.size());
    if (g_decompress.answer == DecompressRecord::Answer::Accept)
        return TRUE;
    if (g_decompress.answer == DecompressRecord::Answer::Refuse) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    return DeviceIoControl(file, code, in, inSize, out, outSize, returned, overlapped);
}

TEST_F(EraseFileTest, CompressedFileIsDecompressedFirstOrLeftAndSparseFileOverwrittenAsItIs)
{
    using Answer = DecompressRecord::Answer;
    const struct {
        const char* name;
        DWORD listed;  // attributes the listing adds
        Answer answer;
        FileResult result;
        bool decompressed;  // asked to decompress
    } cases[] = {
        {"compressed, decompressed", FILE_ATTRIBUTE_COMPRESSED, Answer::Accept, FileResult::Erased, true},
        {"compressed, refused", FILE_ATTRIBUTE_COMPRESSED, Answer::Refuse, FileResult::CannotOpen, true},
        {"compressed, this system", FILE_ATTRIBUTE_COMPRESSED, Answer::System, FileResult::CannotOpen, true},
        {"sparse", FILE_ATTRIBUTE_SPARSE_FILE, Answer::Refuse, FileResult::Erased, false},
        {"plain", 0, Answer::Refuse, FileResult::Erased, false},
    };
    const OverwriterSystem saved = g_overwriterSystem;
    g_overwriterSystem.deviceIoControl = DeviceControlStandIn;
    g_decompress.hooks = &hooks;
    const std::vector<uint8_t> original = Pattern(3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_decompress.answer = c.answer;
        g_decompress.asked.clear();
        g_decompress.blocksBefore.clear();
        hooks.blocks.clear();
        const std::wstring path = Path(L"packed.bin");
        ASSERT_TRUE(WriteBytes(path, original));
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));

        UniqueHandle folder;
        ASSERT_TRUE(OpenFolderByPath((L"\\??\\" + work).c_str(), folder));
        wchar_t name[64];
        ListedEntry entry;
        ASSERT_TRUE(FindEntry(folder.get(), L"packed.bin", 10, name, 64, entry));
        entry.identity.attributes |= c.listed;
        EXPECT_EQ(EraseFileEntry(folder.get(), &entry, path.c_str(), view), c.result);
        folder.reset();

        if (c.decompressed) {
            ASSERT_EQ(g_decompress.asked.size(), 1u);
            EXPECT_EQ(g_decompress.asked[0].first, static_cast<DWORD>(FSCTL_SET_COMPRESSION));
            EXPECT_EQ(g_decompress.asked[0].second, COMPRESSION_FORMAT_NONE);
            EXPECT_EQ(g_decompress.blocksBefore[0], 0u) << "decompressed only after a pass began";
        } else {
            EXPECT_TRUE(g_decompress.asked.empty());
        }
        if (c.result == FileResult::Erased) {
            EXPECT_FALSE(Exists(path));
            EXPECT_EQ(hooks.blocks.size(), 3u);
        } else {
            EXPECT_TRUE(hooks.blocks.empty());
            EXPECT_EQ(ReadBytes(path), original);
            EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
    g_overwriterSystem = saved;
}

// Named data streams go with their file, so each is overwritten before the file goes. Wine
// lists no streams and opens none relative to a file: the listing comes from a stand-in, and
// the stream's open, asked relative to the file's own handle, is answered with a stand-in file
// whose bytes the test then reads.
struct StreamRecord {
    std::vector<std::wstring> listed;  // stream names as the file system gives them
    NTSTATUS listing = 0;              // nonzero: the listing is refused with it
    NTSTATUS opening = 0;              // nonzero: every open of a stream is refused with it
    std::wstring fileOpened;           // the file whose handle the opens were relative to
    std::wstring standIn;              // what an open of ":secret:$DATA" gets
    std::vector<std::wstring> opened;  // the names asked for
    ULONG64 rootId = 0;                // the file number behind each open's root handle
} g_streams;

NTSTATUS NTAPI QueryStreamsStandIn(HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                   FILE_INFORMATION_CLASS informationClass)
{
    if (informationClass != FileStreamInformation)
        return NtQueryInformationFile(file, io, buffer, length, informationClass);
    if (g_streams.listing)
        return g_streams.listing;
    std::memset(buffer, 0, length);
    auto* at = static_cast<unsigned char*>(buffer);
    FILE_STREAM_INFORMATION* previous = nullptr;
    for (const std::wstring& name : g_streams.listed) {
        auto* entry = reinterpret_cast<FILE_STREAM_INFORMATION*>(at);
        entry->StreamNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
        entry->StreamSize.QuadPart = 1;
        std::memcpy(entry->StreamName, name.data(), entry->StreamNameLength);
        const size_t size = (offsetof(FILE_STREAM_INFORMATION, StreamName) + entry->StreamNameLength + 7) & ~size_t{7};
        if (previous)
            previous->NextEntryOffset = static_cast<ULONG>(at - reinterpret_cast<unsigned char*>(previous));
        previous = entry;
        at += size;
    }
    io->Status = 0;
    io->Information = static_cast<ULONG_PTR>(at - static_cast<unsigned char*>(buffer));
    return 0;
}

ULONG64 FileNumber(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return 0;
    return (static_cast<ULONG64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

NTSTATUS NTAPI OpenStreamStandIn(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                                 PLARGE_INTEGER, ULONG, ULONG share, ULONG, ULONG, PVOID, ULONG)
{
    const UNICODE_STRING* name = attributes->ObjectName;
    g_streams.opened.emplace_back(name->Buffer, name->Length / sizeof(wchar_t));
    g_streams.rootId = FileNumber(attributes->RootDirectory);
    if (g_streams.opening)
        return g_streams.opening;
    if (g_streams.opened.back() != L":secret:$DATA")
        return static_cast<NTSTATUS>(0xC0000034);  // no such name
    *handle = CreateFileW(g_streams.standIn.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (*handle == INVALID_HANDLE_VALUE)
        return static_cast<NTSTATUS>(0xC0000001);
    io->Status = 0;
    return 0;
}

TEST_F(EraseFileTest, EveryNamedStreamIsOverwrittenBeforeTheFileGoes)
{
    const struct {
        const char* name;
        std::vector<std::wstring> listed;
        NTSTATUS listing, opening;
        FileResult result;
    } cases[] = {
        {"one named stream", {L"::$DATA", L":secret:$DATA"}, 0, 0, FileResult::Erased},
        {"no named stream", {L"::$DATA"}, 0, 0, FileResult::Erased},
        {"streams unknown to the file system", {}, static_cast<NTSTATUS>(0xC0000002), 0, FileResult::Erased},
        {"listing refused", {}, static_cast<NTSTATUS>(0xC0000022), 0, FileResult::WriteIncomplete},
        {"stream cannot be opened", {L"::$DATA", L":secret:$DATA"}, 0, static_cast<NTSTATUS>(0xC0000043),
         FileResult::WriteIncomplete},
    };
    const OverwriterSystem saved = g_overwriterSystem;
    g_overwriterSystem.queryInformationFile = QueryStreamsStandIn;
    g_overwriterSystem.createFile = OpenStreamStandIn;
    const std::vector<uint8_t> original = Pattern(3000), secret = Pattern(1500, 99);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Path(L"streamed.bin");
        g_streams = StreamRecord{};
        g_streams.listed = c.listed;
        g_streams.listing = c.listing;
        g_streams.opening = c.opening;
        g_streams.standIn = Path(L"secret-stream.bin");
        ASSERT_TRUE(WriteBytes(path, original));
        ASSERT_TRUE(WriteBytes(g_streams.standIn, secret));
        ULONG64 fileId = 0;
        {
            HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
            fileId = FileNumber(file);
            CloseHandle(file);
        }
        hooks.passes.clear();
        EXPECT_EQ(EraseFile(path.c_str(), view), c.result);

        const bool named = c.listed.size() > 1;
        EXPECT_EQ(g_streams.opened, named ? std::vector<std::wstring>{L":secret:$DATA"} : std::vector<std::wstring>{});
        if (named)
            EXPECT_EQ(g_streams.rootId, fileId) << "the stream was not opened relative to its file";
        const std::vector<uint8_t> left = ReadBytes(g_streams.standIn);
        if (c.result == FileResult::Erased) {
            EXPECT_FALSE(Exists(path));
            // Three passes over the file's 3000 bytes, then three over the stream's 1500.
            EXPECT_EQ(hooks.passes, named ? (std::vector<unsigned>{1, 2, 3, 1, 2, 3}) : (std::vector<unsigned>{1, 2, 3}));
            if (named) {
                EXPECT_EQ(left.size(), secret.size());
                EXPECT_NE(left, secret);
            }
        } else {
            EXPECT_EQ(left, secret);
            EXPECT_TRUE(Exists(path)) << "a file whose streams were not all overwritten was deleted";
            DeleteFileW(path.c_str());
        }
        DeleteFileW(g_streams.standIn.c_str());
    }
    g_overwriterSystem = saved;
}

namespace {

struct TrimRecord {
    std::vector<std::pair<DWORDLONG, DWORDLONG>> ranges;  // offset, length
};
TrimRecord g_trims;

// Notes each FSCTL_FILE_LEVEL_TRIM and refuses it as Windows 7 does: the erase must not mind.
BOOL WINAPI TrimRefused(HANDLE, DWORD code, LPVOID in, DWORD inSize, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)
{
    if (code == 0x00098208 && inSize >= 24) {
        DWORDLONG range[2];
        std::memcpy(range, static_cast<const unsigned char*>(in) + 8, sizeof range);
        g_trims.ranges.emplace_back(range[0], range[1]);
    }
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

}  // namespace

// On a flash device that trims, each stream the erase overwrites gets its one automatic pass
// and is trimmed whole after it; the file's own data last, just before the rename.
TEST_F(EraseFileTest, OnFlashEveryOverwrittenStreamTakesOnePassAndIsTrimmed)
{
    const struct {
        const char* name;
        DeviceKind device;
        std::vector<unsigned> passes;
        std::vector<std::pair<DWORDLONG, DWORDLONG>> trims;
    } cases[] = {
        {"flash with trim", DeviceKind::FlashTrim, {1, 1}, {{0, 1500}, {0, 3000}}},
        {"flash without trim", DeviceKind::FlashNoTrim, {1, 1}, {}},
        {"rotational", DeviceKind::Rotational, {1, 2, 3, 1, 2, 3}, {}},
    };
    const OverwriterSystem saved = g_overwriterSystem;
    g_overwriterSystem.queryInformationFile = QueryStreamsStandIn;
    g_overwriterSystem.createFile = OpenStreamStandIn;
    g_overwriterSystem.deviceIoControl = TrimRefused;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Path(L"streamed.bin");
        g_streams = StreamRecord{};
        g_streams.listed = {L"::$DATA", L":secret:$DATA"};
        g_streams.standIn = Path(L"secret-stream.bin");
        ASSERT_TRUE(WriteBytes(path, Pattern(3000)));
        ASSERT_TRUE(WriteBytes(g_streams.standIn, Pattern(1500, 99)));
        hooks.passes.clear();
        g_trims = TrimRecord{};
        EXPECT_EQ(EraseFile(path.c_str(), view, c.device), FileResult::Erased);
        EXPECT_FALSE(Exists(path));
        EXPECT_EQ(hooks.passes, c.passes);
        EXPECT_EQ(g_trims.ranges, c.trims);
        DeleteFileW(g_streams.standIn.c_str());
    }
    g_overwriterSystem = saved;
}
