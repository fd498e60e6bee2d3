/*
 * Runs a thread that flushes a file behind its writer. BlockWritten counts blocks and wakes the
 * thread once enough are unflushed, and PassFlushed marks them covered. The thread flushes outside
 * the lock so that writing goes on meanwhile. Stop joins it.
 */
#include "FlushBehind.h"

namespace {

// The thread only waits for flushes; a small stack is plenty.
constexpr SIZE_T kFlushThreadStack = 64 * 1024;

}  // namespace

FlushBehind::~FlushBehind()
{
    Stop();
}

bool FlushBehind::Start(HANDLE file)
{
    m_file = file;
    m_written = 0;
    m_covered = 0;
    m_stop = false;
    m_thread.reset(CreateThread(nullptr, kFlushThreadStack, Run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    return static_cast<bool>(m_thread);
}

DWORD WINAPI FlushBehind::Run(void* self)
{
    static_cast<FlushBehind*>(self)->FlushWhileWritten();
    return 0;
}

// A failed early flush is no failure of the erase: the pass's own flush decides.
void FlushBehind::FlushWhileWritten()
{
    AcquireSRWLockExclusive(&m_lock);
    for (;;) {
        while (!m_stop && m_written - m_covered < kBlocksPerFlush)
            SleepConditionVariableSRW(&m_wake, &m_lock, INFINITE, 0);
        if (m_stop)
            break;
        // m_covered is set before the lock is released, so blocks written during this flush count
        // toward the next one.
        m_covered = m_written;
        ReleaseSRWLockExclusive(&m_lock);
        FlushFileBuffers(m_file);
        AcquireSRWLockExclusive(&m_lock);
    }
    ReleaseSRWLockExclusive(&m_lock);
}

void FlushBehind::BlockWritten()
{
    if (!m_thread)
        return;
    AcquireSRWLockExclusive(&m_lock);
    // With kBlocksPerFlush at 4, the fourth block since the last covered one makes due true and
    // wakes the thread; the blocks before it are only counted.
    const bool due = ++m_written - m_covered >= kBlocksPerFlush;
    ReleaseSRWLockExclusive(&m_lock);
    if (due)
        WakeConditionVariable(&m_wake);
}

void FlushBehind::PassFlushed()
{
    if (!m_thread)
        return;
    AcquireSRWLockExclusive(&m_lock);
    m_covered = m_written;
    ReleaseSRWLockExclusive(&m_lock);
}

void FlushBehind::Stop()
{
    if (!m_thread)
        return;
    AcquireSRWLockExclusive(&m_lock);
    m_stop = true;
    ReleaseSRWLockExclusive(&m_lock);
    WakeConditionVariable(&m_wake);
    // Waits out a flush in progress, so the file handle must still be open here.
    WaitForSingleObject(m_thread.get(), INFINITE);
    m_thread.reset();
}
