// The generator's seed from the system's UTC clock.
#include <windows.h>

#include "ChaoticGenerator.h"

void ReseedFromClock()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    const ClockReading reading{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    ReseedFromReading(g_chaoticGenerator, reading);
}
