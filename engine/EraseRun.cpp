/*
 * Defines the run flag; a global starts at zero, so no run is claimed.
 */
#include "EraseRun.h"

volatile LONG g_jobRunning;
