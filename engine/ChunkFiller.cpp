#include "ChunkFiller.h"

#include <cstdlib>

#include "ChaoticGenerator.h"

namespace {

// The fill threads only compute; a small stack is plenty.
constexpr SIZE_T kFillThreadStack = 64 * 1024;

// Blocks below this are filled by the fill thread alone: handing half over would cost more
// than it saves.
constexpr uint32_t kSplitMinimum = 1u << 20;

// Files below this are filled on the caller's thread, one block at a time: filling them takes
// less than starting a thread does (under Wine a thread's start and end cost milliseconds, far
// more than the fill of a small file's passes, and a tree of small files paid it per file).
constexpr uint64_t kFillAheadMinimum = 1u << 20;

DWORD ProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

void* Allocate(size_t size)
{
    return std::malloc(size);
}

}  // namespace

ChunkFillerSystem g_chunkFillerSystem = {Allocate, CreateThread, ProcessorCount};

ChunkFiller::~ChunkFiller()
{
    Stop();
}

bool ChunkFiller::Start(const ErasePlan& plan)
{
    m_plan = plan;
    m_next = 0;
    // malloc(0) may give null; an empty file still gets a valid buffer, of one byte.
    const size_t bufferSize = plan.size < kChunkSize ? (plan.size ? static_cast<size_t>(plan.size) : 1) : kChunkSize;
    m_buffers[0] = static_cast<uint8_t*>(g_chunkFillerSystem.allocate(bufferSize));
    if (!m_buffers[0])
        return false;
    if (plan.Blocks() < 2 || plan.size < kFillAheadMinimum)
        return true;

    // Without a second buffer, its events or the thread, the erase still runs, filling and
    // writing in turn.
    m_buffers[1] = static_cast<uint8_t*>(g_chunkFillerSystem.allocate(bufferSize));
    for (int slot = 0; slot < 2; ++slot) {
        m_filled[slot].Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        m_emptied[slot].Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    }
    if (m_buffers[1] && m_filled[0].IsValid() && m_filled[1].IsValid() && m_emptied[0].IsValid() &&
        m_emptied[1].IsValid()) {
        // Without the helper the fill thread fills whole blocks by itself.
        if (g_chunkFillerSystem.processorCount() > 1 && plan.size >= kSplitMinimum) {
            m_helpStart.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
            m_helpDone.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
            if (m_helpStart.IsValid() && m_helpDone.IsValid()) {
                m_helperStop = false;
                m_helper.Reset(g_chunkFillerSystem.createThread(nullptr, kFillThreadStack, HelperThread, this,
                                                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
            }
        }
        m_stop = false;
        m_thread.Reset(g_chunkFillerSystem.createThread(nullptr, kFillThreadStack, FillThread, this,
                                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    }
    if (!m_thread.IsValid()) {
        std::free(m_buffers[1]);
        m_buffers[1] = nullptr;
    }
    return true;
}

DWORD WINAPI ChunkFiller::FillThread(void* self)
{
    static_cast<ChunkFiller*>(self)->FillAhead();
    return 0;
}

DWORD WINAPI ChunkFiller::HelperThread(void* self)
{
    static_cast<ChunkFiller*>(self)->HelpFill();
    return 0;
}

void ChunkFiller::HelpFill()
{
    for (;;) {
        WaitForSingleObject(m_helpStart.Get(), INFINITE);
        if (m_helperStop)
            return;
        FillChaoticBytes(m_helpWords, m_helpBlock, m_helpLength);
        SetEvent(m_helpDone.Get());
    }
}

// The block's second half is the stream from length / 2 values on: the helper starts from
// the generator's words jumped that far and ends with the words after the whole block.
void ChunkFiller::FillBlock(uint8_t* block, uint32_t length)
{
    if (!m_helper.IsValid() || length < kSplitMinimum) {
        FillChaoticBytes(block, length);
        return;
    }
    const uint32_t half = length / 2;
    m_helpWords = g_chaoticGenerator;
    JumpChaoticGenerator(m_helpWords, half);
    m_helpBlock = block + half;
    m_helpLength = length - half;
    SetEvent(m_helpStart.Get());
    FillChaoticBytes(block, half);
    WaitForSingleObject(m_helpDone.Get(), INFINITE);
    g_chaoticGenerator = m_helpWords;
}

// Block k goes into buffer k % 2. The first two buffers are free from the start; after that
// a buffer is filled again only once the caller has released the block it held.
void ChunkFiller::FillAhead()
{
    const uint64_t perPass = m_plan.BlocksPerPass();
    const uint64_t blocks = m_plan.Blocks();
    for (uint64_t block = 0; block < blocks; ++block) {
        const int slot = static_cast<int>(block & 1);
        if (block >= 2)
            WaitForSingleObject(m_emptied[slot].Get(), INFINITE);
        if (m_stop)
            return;
        FillBlock(m_buffers[slot], m_plan.LengthOf(block % perPass));
        SetEvent(m_filled[slot].Get());
    }
}

const uint8_t* ChunkFiller::Next()
{
    const uint64_t block = m_next++;
    if (!m_thread.IsValid()) {
        FillBlock(m_buffers[0], m_plan.LengthOf(block % m_plan.BlocksPerPass()));
        return m_buffers[0];
    }
    const int slot = static_cast<int>(block & 1);
    WaitForSingleObject(m_filled[slot].Get(), INFINITE);
    return m_buffers[slot];
}

void ChunkFiller::Release()
{
    if (m_thread.IsValid())
        SetEvent(m_emptied[static_cast<int>((m_next - 1) & 1)].Get());
}

void ChunkFiller::Stop()
{
    if (m_thread.IsValid()) {
        // The thread waits, if at all, for one of the two buffers to be emptied: wake it
        // either way, and it sees the flag before it fills anything more.
        m_stop = true;
        SetEvent(m_emptied[0].Get());
        SetEvent(m_emptied[1].Get());
        WaitForSingleObject(m_thread.Get(), INFINITE);
        m_thread.Reset();
    }
    // The fill thread has ended, so the helper is between blocks, waiting for the next.
    if (m_helper.IsValid()) {
        m_helperStop = true;
        SetEvent(m_helpStart.Get());
        WaitForSingleObject(m_helper.Get(), INFINITE);
        m_helper.Reset();
    }
    for (uint8_t*& buffer : m_buffers) {
        std::free(buffer);
        buffer = nullptr;
    }
}
