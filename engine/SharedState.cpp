/*
 * Holds the shared erase state and the current progress view, which falls back to a windowless
 * view when none is set.
 */
#include "EraseState.h"
#include "ProgressView.h"

EraseState g_eraseState;
volatile LONG g_jobRunning;

namespace {

SilentProgressView g_noWindowView;
ProgressView* g_currentView = &g_noWindowView;

}  // namespace

ProgressView& CurrentProgressView()
{
    return *g_currentView;
}

void SetProgressView(ProgressView* view)
{
    g_currentView = view ? view : &g_noWindowView;
}
