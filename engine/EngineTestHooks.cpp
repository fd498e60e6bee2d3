/*
 * Defines the one hook record; a global starts zeroed, so every callback begins null.
 */
#include "EngineTestHooks.h"

EngineTestHooks g_engineTestHooks;
