// The process-wide record of the erase run.
#pragma once
#include <windows.h>

#include <cstdint>

#include "PathList.h"

struct EraseState {
    volatile uint8_t abort;     // set by the first Cancel or a declined drive; never cleared in a run
    volatile uint8_t finished;  // set by the worker after its last text
    HWND dialog;                // the progress dialog of the run
    PathList* list;             // the selection being erased
    HBITMAP menuBitmap;         // the menu item's picture, replaced on each menu build
};

extern EraseState g_eraseState;

// Nonzero from the moment a command hands a selection to an erase run until the run's worker
// has finished with it (RunEraseJob sets it back to 0 as its very last step). Only one run
// may use EraseState at a time, so no command starts a run while it is set.
extern volatile LONG g_jobRunning;
