// The module's start-up work that must not run under the loader lock: the common controls
// (inside the module's activation context) and the pass-count setting. Every export that
// does work calls StartModuleOnce first; the work is done once per process, by the first
// such call, and the other callers wait until it is done.
#pragma once

void StartModuleOnce();
