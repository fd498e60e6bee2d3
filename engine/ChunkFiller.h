// The blocks of one file's erase and the chaotic data that goes into them. Filling takes
// about as long as writing, so while the caller writes one block a fill thread fills the
// next: the erase then costs about the longer of the two, not their sum.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "ChaoticGenerator.h"
#include "FileOverwriter.h"
#include "HandleOwners.h"

// Every pass writes exactly size bytes from position 0: the whole chunks, then the rest.
struct ErasePlan {
    uint64_t size;
    int passes;

    uint64_t FullChunks() const { return size >> 24; }
    uint32_t Rest() const { return static_cast<uint32_t>(size & 0xFFFFFF); }
    uint64_t BlocksPerPass() const { return FullChunks() + (Rest() != 0 ? 1 : 0); }
    uint64_t Blocks() const { return BlocksPerPass() * static_cast<uint64_t>(passes); }
    // The length of a pass's block, counted from 0 within the pass.
    uint32_t LengthOf(uint64_t block) const { return block < FullChunks() ? kChunkSize : Rest(); }
};

// What the filler takes from the system, gathered so that a test can take each piece away
// (a machine with one core, a second buffer or a thread that cannot be had) and see the
// erase go on without it.
struct ChunkFillerSystem {
    void* (*allocate)(size_t size);  // the buffers, freed with std::free
    HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine,
                                 LPVOID parameter, DWORD flags, LPDWORD id);
    DWORD (*processorCount)();
};
extern ChunkFillerSystem g_chunkFillerSystem;

// Hands out the blocks of a plan in order, filled from the process's generator in one
// unbroken stream. With two buffers and a fill thread the next block is filled while the
// current one is written; when the erase has a single block, or the second buffer or the
// thread cannot be had, one buffer is filled on the caller's thread as each block is asked
// for; so is a file below 1 MiB, whose fill costs less than a thread's start. Either way at most two buffers of min(size, 16 MiB) exist, whatever the file's size.
// On a processor with more than one core a helper thread fills the second half of each large
// block, from the generator jumped to that half's start, while the fill thread fills the
// first: one core fills more slowly than the system takes writes into its cache.
class ChunkFiller {
public:
    ChunkFiller() = default;
    ChunkFiller(const ChunkFiller&) = delete;
    ChunkFiller& operator=(const ChunkFiller&) = delete;
    ~ChunkFiller();

    // Takes the buffers (and starts the fill thread); false when not even one buffer can be
    // allocated. An empty file gets a valid buffer too.
    bool Start(const ErasePlan& plan);
    // The next block of the plan, filled.
    const uint8_t* Next();
    // The block that Next gave last has been written; its buffer may be filled again.
    void Release();
    // No more blocks are wanted: the fill thread ends, whatever it had filled is dropped, and
    // the buffers are freed.
    void Stop();

private:
    static DWORD WINAPI FillThread(void* self);
    static DWORD WINAPI HelperThread(void* self);
    void FillAhead();
    void FillBlock(uint8_t* block, uint32_t length);
    void HelpFill();

    ErasePlan m_plan{};
    uint8_t* m_buffers[2] = {};
    uint64_t m_next = 0;  // the block Next hands out next, counted over the whole plan
    KernelHandle m_filled[2];
    KernelHandle m_emptied[2];
    KernelHandle m_thread;
    std::atomic<bool> m_stop{false};

    // The helper's share of the block being filled, handed over with m_helpStart; the words
    // after it are the generator's words after the whole block.
    KernelHandle m_helper;
    KernelHandle m_helpStart;
    KernelHandle m_helpDone;
    std::atomic<bool> m_helperStop{false};
    ChaoticGenerator m_helpWords{};
    uint8_t* m_helpBlock = nullptr;
    uint32_t m_helpLength = 0;
};
