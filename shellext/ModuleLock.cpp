/*
 * Keeps a process-wide count that is changed and read only through interlocked calls.
 */
#include "ModuleLock.h"

#include <windows.h>

namespace {
volatile LONG g_lockCount;
}

void LockModule()
{
    InterlockedIncrement(&g_lockCount);
}

void UnlockModule()
{
    InterlockedDecrement(&g_lockCount);
}

long ModuleLockCount()
{
    // Reads the count atomically without changing it.
    return InterlockedCompareExchange(&g_lockCount, 0, 0);
}
