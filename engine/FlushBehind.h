// Forcing a pass to the device while it is still being written. A pass ends in
// FlushFileBuffers, which waits until the device has every byte of the pass: on its own it
// starts the device only once the whole pass sits in the system's cache, so the pass costs
// the writes into the cache plus the device's time for all of it. A thread that flushes
// behind the writes keeps the device busy with what is already written while the next blocks
// go into the cache, and the pass's own flush is left with the last few blocks only.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Owners.h"

class FlushBehind {
public:
    // Blocks written since the last flush began before another flush is started: a flush has
    // a fixed cost (the file's metadata goes to the journal with it), so it waits for 64 MiB.
    static constexpr uint64_t kBlocksPerFlush = 4;

    FlushBehind() = default;
    FlushBehind(const FlushBehind&) = delete;
    FlushBehind& operator=(const FlushBehind&) = delete;
    ~FlushBehind();

    // Starts flushing behind the writes to file; false when the thread cannot be had, and
    // nothing is flushed early then. The file must stay open until Stop.
    bool Start(HANDLE file);
    // A block has been written to the file.
    void BlockWritten();
    // The caller has flushed the whole pass: what was written so far is on the device.
    void PassFlushed();
    // Ends the thread after the flush it is in, if any.
    void Stop();

private:
    static DWORD WINAPI Run(void* self);
    void FlushWhileWritten();

    HANDLE m_file = INVALID_HANDLE_VALUE;
    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_wake = CONDITION_VARIABLE_INIT;
    uint64_t m_written = 0;  // blocks written to the file
    uint64_t m_covered = 0;  // of those, the blocks a flush has begun with
    bool m_stop = false;
    UniqueHandle m_thread;
};
