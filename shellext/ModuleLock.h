// The module lock count: every living handler object, every outstanding LockServer(TRUE)
// and every outside reference to the class object hold the module loaded.
#pragma once

void LockModule();
void UnlockModule();
long ModuleLockCount();
