// Small owners for the engine's handles, so that every exit path releases what it took.
#pragma once
#include <windows.h>

#include <cstdlib>

// CreateFileW's handles (INVALID_HANDLE_VALUE when none) and FindFirstFileW's.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Reset(); }
    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    void Reset()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : m_handle(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() { Reset(); }
    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    void Reset()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            FindClose(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

// A malloc'd block.
template <typename T>
class HeapBlock {
public:
    explicit HeapBlock(T* block) : m_block(block) {}
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    ~HeapBlock() { Reset(); }
    T* Get() const { return m_block; }
    void Reset()
    {
        std::free(m_block);
        m_block = nullptr;
    }

private:
    T* m_block;
};
