// The erase job: the worker thread's routine over the selection in EraseState.
#pragma once
#include <windows.h>

// Thread start routine; the parameter is not used. Always returns 0.
DWORD WINAPI RunEraseJob(LPVOID parameter);
