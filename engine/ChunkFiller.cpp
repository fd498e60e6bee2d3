#include "ChunkFiller.h"

#include <cstdlib>

#include "ChaoticGenerator.h"

namespace {

// The fill threads only compute; a small stack is plenty.
constexpr SIZE_T kFillThreadStack = 64 * 1024;

// The share of a block that one thread fills at a time. Small enough that a block is spread
// over every fill thread and the caller, large enough that taking a slice (a lock and a jump
// of the generator by one power of two) costs nothing beside filling it.
constexpr uint32_t kSliceSize = 1u << 20;

// Files below this are filled on the caller's thread, one block at a time: filling them takes
// less than starting a thread does (under Wine a thread's start and end cost milliseconds, far
// more than the fill of a small file's passes, and a tree of small files paid it per file).
constexpr uint64_t kFillAheadMinimum = 1u << 20;

// The processors this process may run on: a process held to fewer processors than the
// machine has (an affinity set by its starter) gets no more fill threads than it can run.
int UsableCores()
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int cores = 0;
        for (; process != 0; process &= process - 1)
            ++cores;
        return cores;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

void* Allocate(size_t size)
{
    return std::malloc(size);
}

}  // namespace

ChunkFillerSystem g_chunkFillerSystem = {Allocate, CreateThread, UsableCores};

ChunkFiller::~ChunkFiller()
{
    Stop();
}

bool ChunkFiller::Start(const ErasePlan& plan)
{
    m_plan = plan;
    m_next = 0;
    m_shared = false;
    // malloc(0) may give null; an empty file still gets a valid buffer, of one byte.
    const size_t bufferSize = plan.size < kChunkSize ? (plan.size ? static_cast<size_t>(plan.size) : 1) : kChunkSize;
    m_buffers[0].reset(static_cast<uint8_t*>(g_chunkFillerSystem.allocate(bufferSize)));
    if (!m_buffers[0])
        return false;
    m_bufferCount = 1;
    if (plan.Blocks() < 2 || plan.size < kFillAheadMinimum)
        return true;
    int threads = g_chunkFillerSystem.usableCores() - 1;
    if (threads > kMaxFillThreads)
        threads = kMaxFillThreads;
    if (threads < 1)
        return true;

    // Fewer buffers than asked for still make a ring, down to one: the fill threads then wait
    // for the caller's write, and the caller fills the rest of its block itself.
    const int wanted = plan.Blocks() < kMaxBuffers ? static_cast<int>(plan.Blocks()) : kMaxBuffers;
    while (m_bufferCount < wanted) {
        m_buffers[m_bufferCount].reset(static_cast<uint8_t*>(g_chunkFillerSystem.allocate(bufferSize)));
        if (!m_buffers[m_bufferCount])
            break;
        ++m_bufferCount;
    }
    m_cursorBlock = 0;
    m_cursorOffset = 0;
    m_cursorWords = g_chaoticGenerator;
    m_released = 0;
    for (int slot = 0; slot < kMaxBuffers; ++slot) {
        m_slotBlock[slot] = 0;
        m_slotPending[slot] = 0;
        m_slotComplete[slot] = false;
    }
    m_stop = false;
    m_shared = true;
    while (m_threadCount < threads) {
        HANDLE thread = g_chunkFillerSystem.createThread(nullptr, kFillThreadStack, FillThread, this,
                                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!thread)
            break;
        m_threads[m_threadCount++].reset(thread);
    }
    if (m_threadCount == 0) {
        // No thread at all: the caller fills each block by itself, as for a small file.
        m_shared = false;
        for (int slot = 1; slot < m_bufferCount; ++slot)
            m_buffers[slot].reset();
        m_bufferCount = 1;
    }
    return true;
}

DWORD WINAPI ChunkFiller::FillThread(void* self)
{
    static_cast<ChunkFiller*>(self)->FillSlices();
    return 0;
}

bool ChunkFiller::CanTakeSlice() const
{
    return m_cursorBlock < m_plan.Blocks() && m_cursorBlock < m_released + static_cast<uint64_t>(m_bufferCount);
}

ChunkFiller::Slice ChunkFiller::TakeSlice()
{
    const uint64_t block = m_cursorBlock;
    const int slot = static_cast<int>(block % static_cast<uint64_t>(m_bufferCount));
    const uint32_t blockLength = m_plan.LengthOf(block % m_plan.BlocksPerPass());
    if (m_cursorOffset == 0) {
        m_slotBlock[slot] = block;
        m_slotPending[slot] = 0;
        m_slotComplete[slot] = false;
    }
    const uint32_t left = blockLength - m_cursorOffset;
    const uint32_t length = left < kSliceSize ? left : kSliceSize;
    const Slice slice{m_buffers[slot].get() + m_cursorOffset, length, slot, m_cursorWords};
    ++m_slotPending[slot];
    JumpChaoticGenerator(m_cursorWords, length);
    m_cursorOffset += length;
    if (m_cursorOffset == blockLength) {
        m_slotComplete[slot] = true;
        ++m_cursorBlock;
        m_cursorOffset = 0;
    }
    return slice;
}

void ChunkFiller::FinishSlice(int slot)
{
    if (--m_slotPending[slot] == 0 && m_slotComplete[slot])
        WakeConditionVariable(&m_blockDone);
}

bool ChunkFiller::BlockFilled(uint64_t block) const
{
    const int slot = static_cast<int>(block % static_cast<uint64_t>(m_bufferCount));
    return m_slotBlock[slot] == block && m_slotComplete[slot] && m_slotPending[slot] == 0;
}

void ChunkFiller::FillSlices()
{
    AcquireSRWLockExclusive(&m_lock);
    for (;;) {
        while (!m_stop && !CanTakeSlice())
            SleepConditionVariableSRW(&m_slotFreed, &m_lock, INFINITE, 0);
        if (m_stop)
            break;
        Slice slice = TakeSlice();
        ReleaseSRWLockExclusive(&m_lock);
        FillChaoticBytes(slice.words, slice.target, slice.length);
        AcquireSRWLockExclusive(&m_lock);
        FinishSlice(slice.slot);
    }
    ReleaseSRWLockExclusive(&m_lock);
}

const uint8_t* ChunkFiller::Next()
{
    const uint64_t block = m_next++;
    if (!m_shared) {
        FillChaoticBytes(m_buffers[0].get(), m_plan.LengthOf(block % m_plan.BlocksPerPass()));
        return m_buffers[0].get();
    }
    // Rather than wait for the block, the caller fills what is left of it alongside the fill
    // threads.
    AcquireSRWLockExclusive(&m_lock);
    while (!BlockFilled(block)) {
        if (m_cursorBlock == block && CanTakeSlice()) {
            Slice slice = TakeSlice();
            ReleaseSRWLockExclusive(&m_lock);
            FillChaoticBytes(slice.words, slice.target, slice.length);
            AcquireSRWLockExclusive(&m_lock);
            FinishSlice(slice.slot);
        } else {
            SleepConditionVariableSRW(&m_blockDone, &m_lock, INFINITE, 0);
        }
    }
    ReleaseSRWLockExclusive(&m_lock);
    return m_buffers[block % static_cast<uint64_t>(m_bufferCount)].get();
}

void ChunkFiller::BlockWritten()
{
    if (!m_shared)
        return;
    AcquireSRWLockExclusive(&m_lock);
    ++m_released;
    ReleaseSRWLockExclusive(&m_lock);
    WakeAllConditionVariable(&m_slotFreed);
}

void ChunkFiller::Stop()
{
    if (m_threadCount != 0) {
        // A thread in the middle of a slice finishes it, then sees the flag.
        AcquireSRWLockExclusive(&m_lock);
        m_stop = true;
        ReleaseSRWLockExclusive(&m_lock);
        WakeAllConditionVariable(&m_slotFreed);
        HANDLE threads[kMaxFillThreads];
        for (int i = 0; i < m_threadCount; ++i)
            threads[i] = m_threads[i].get();
        WaitForMultipleObjects(static_cast<DWORD>(m_threadCount), threads, TRUE, INFINITE);
        for (int i = 0; i < m_threadCount; ++i)
            m_threads[i].reset();
        m_threadCount = 0;
    }
    if (m_shared) {
        g_chaoticGenerator = m_cursorWords;
        m_shared = false;
    }
    for (UniqueMalloc<uint8_t>& buffer : m_buffers)
        buffer.reset();
    m_bufferCount = 0;
}
