// Test hook of the erase engine: a process-wide record of optional callbacks through which
// test programs watch what the engine does at the points a test cannot see from outside
// (passes that reached the disk, blocks written, each file's result, shell notifications,
// sounds). Product code never sets it; every callback is null outside tests, and the engine's
// behaviour is the same with or without them.
#pragma once
#include <windows.h>

#include <cstdint>

#include "EraseCodes.h"

// The stretches of one file's overwrite, as the erasing thread goes through them.
enum class OverwritePhase {
    FillWait,  // waiting for the next block to be filled
    Write,     // handing a filled block to the system
    Flush,     // forcing a pass to the device
};

struct EngineTestHooks {
    void* context;
    // As the erasing thread enters a phase of the overwrite; the phase lasts until the next
    // call, or until passFlushed follows the last flush.
    void (*phaseBegun)(void* context, OverwritePhase phase);
    // After each pass over the file has been written and forced to the device; pass from 1.
    void (*passFlushed)(void* context, const wchar_t* path, unsigned pass);
    // After each block written, with its position in the file and its length.
    void (*blockWritten)(void* context, uint64_t position, uint32_t length);
    // Just before the walk opens an item it has found: a selected item after it was looked up
    // in its folder, an entry after its folder listed it; with the path shown for it.
    void (*entryOpening)(void* context, const wchar_t* path, bool folder);
    // When EraseFile returns, with its path and its result.
    void (*fileDone)(void* context, const wchar_t* path, FileResult result);
    // Just before SHChangeNotify for a selected item.
    void (*shellNotified)(void* context, LONG event, const wchar_t* path);
    // Just before a sound is started: L"204" for the click, or the system alias.
    void (*soundStarted)(void* context, const wchar_t* sound);
    // After each write of a drive's free-space clean, with the bytes filled so far.
    void (*freeSpaceFilled)(void* context, uint64_t filled);
    // After each small file of the clean's record phase was written (and closed), with the
    // number made so far.
    void (*recordFileWritten)(void* context, size_t files);
    // Just after a folder the walk has emptied (and scrubbed the name of) was marked for
    // deletion, before its handle closes; with the path shown for it.
    void (*folderMarked)(void* context, const wchar_t* path);
    // After every file or folder the engine opens, with the access and sharing it asked for.
    void (*itemOpened)(void* context, HANDLE handle, ACCESS_MASK access, ULONG share);
    // Just before an item is renamed inside a folder: the item's handle and the folder's.
    void (*renaming)(void* context, HANDLE item, HANDLE folder);
    // When a run is asked to stop: the user's first Cancel, or a whole drive declined.
    void (*runAborted)(void* context);
};

extern EngineTestHooks g_engineTestHooks;

inline void NotifyEntryOpening(const wchar_t* path, bool folder)
{
    if (g_engineTestHooks.entryOpening)
        g_engineTestHooks.entryOpening(g_engineTestHooks.context, path, folder);
}
