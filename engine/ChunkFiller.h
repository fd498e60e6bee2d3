// The blocks of one file's erase and the chaotic data that goes into them. Writing a block
// into the system's cache takes a few milliseconds, filling it on one core about as long, so
// fill threads fill the blocks ahead of the writes in a ring of buffers, each block shared
// out among them in slices: the erase then costs what the writes and the flushes cost.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ChaoticGenerator.h"
#include "Owners.h"

constexpr uint32_t kChunkSize = 0x1000000;  // 16 MiB: one buffer per file, whatever its size
// A power of two, so that the divisions of a size below are a shift and a mask.
static_assert((kChunkSize & (kChunkSize - 1)) == 0, "the chunk size is a power of two");

// Every pass writes exactly size bytes from position 0: the whole chunks, then the rest.
struct ErasePlan {
    uint64_t size;
    int passes;

    uint64_t FullChunks() const { return size / kChunkSize; }
    uint32_t Rest() const { return static_cast<uint32_t>(size % kChunkSize); }
    uint64_t BlocksPerPass() const { return FullChunks() + (Rest() != 0 ? 1 : 0); }
    uint64_t Blocks() const { return BlocksPerPass() * static_cast<uint64_t>(passes); }
    // The length of a pass's block, counted from 0 within the pass.
    uint32_t LengthOf(uint64_t block) const { return block < FullChunks() ? kChunkSize : Rest(); }
};

// What the filler takes from the system, gathered so that a test can take each piece away
// (a machine with one core, a buffer or a thread that cannot be had) and see the erase go on
// without it.
struct ChunkFillerSystem {
    void* (*allocate)(size_t size);  // the buffers, given back with std::free
    HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine,
                                 LPVOID parameter, DWORD flags, LPDWORD id);
    int (*usableCores)();  // the processors this process may run on
};
extern ChunkFillerSystem g_chunkFillerSystem;

// Hands out the blocks of a plan in order, filled from the process's generator in one
// unbroken stream.
//
// Large erases get a ring of up to four buffers of min(size, 16 MiB) and up to one fill
// thread fewer than the processors the process may run on. The fill threads take the slices
// of the blocks in stream order, each from the generator jumped to its slice's start, as soon
// as the block's buffer is free; while the caller flushes a pass they fill the next pass's
// first blocks. A caller whose block is not filled yet fills its remaining slices itself
// rather than wait, so with fewer threads or buffers than asked for (none at all on one
// core, or when they cannot be had) the erase still runs, and the stream is the same.
//
// A file below 1 MiB, or an erase of a single block, is filled on the caller's thread as each
// block is asked for: its fill costs less than starting a thread.
class ChunkFiller {
public:
    static constexpr int kMaxBuffers = 4;
    // Eight cores with a vector kernel fill several times faster than the system takes writes
    // into its cache; further threads would only add their start (about half a millisecond
    // each under Wine) to every large file.
    static constexpr int kMaxFillThreads = 8;

    ChunkFiller() = default;
    ChunkFiller(const ChunkFiller&) = delete;
    ChunkFiller& operator=(const ChunkFiller&) = delete;
    ~ChunkFiller();

    // Takes the buffers (and starts the fill threads); false when not even one buffer can be
    // allocated. An empty file gets a valid buffer too.
    bool Start(const ErasePlan& plan);
    // The next block of the plan, filled.
    const uint8_t* Next();
    // The block that Next gave last has been written; its buffer may be filled again.
    void BlockWritten();
    // No more blocks are wanted: the fill threads end, whatever they had filled is dropped,
    // and the buffers are given back. The process's generator is left after the last slice taken.
    void Stop();

private:
    // One slice of a block: where it goes and the generator's words at its start.
    struct Slice {
        uint8_t* target;
        uint32_t length;
        int slot;
        ChaoticGenerator words;
    };

    static DWORD WINAPI FillThread(void* self);
    void FillSlices();
    // Under m_lock: whether the slice at the cursor may be taken (its buffer is free).
    bool CanTakeSlice() const;
    // Under m_lock: takes the slice at the cursor and moves the cursor past it.
    Slice TakeSlice();
    // Under m_lock: the slice is filled; wakes the caller when its block is complete.
    void FinishSlice(int slot);
    bool BlockFilled(uint64_t block) const;

    ErasePlan m_plan{};
    UniqueMalloc<uint8_t> m_buffers[kMaxBuffers];
    int m_bufferCount = 0;
    uint64_t m_next = 0;  // the block Next hands out next, counted over the whole plan
    bool m_shared = false;  // the slices are taken through the cursor below

    // Shared with the fill threads, under m_lock.
    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_slotFreed = CONDITION_VARIABLE_INIT;   // the fill threads wait here
    CONDITION_VARIABLE m_blockDone = CONDITION_VARIABLE_INIT;   // the caller waits here
    uint64_t m_cursorBlock = 0;      // the block of the next slice to take
    uint32_t m_cursorOffset = 0;     // its offset in that block
    ChaoticGenerator m_cursorWords{};  // the generator's words at the next slice's start
    uint64_t m_released = 0;         // blocks written and released by the caller
    uint64_t m_slotBlock[kMaxBuffers] = {};  // the block each buffer is being filled with
    uint32_t m_slotPending[kMaxBuffers] = {};  // its slices taken but not yet filled
    bool m_slotComplete[kMaxBuffers] = {};     // every slice of it taken
    bool m_stop = false;

    UniqueHandle m_threads[kMaxFillThreads];
    int m_threadCount = 0;
};
