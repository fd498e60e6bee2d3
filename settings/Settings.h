// The pass-count setting and its one-byte file in the common application-data folder.
#pragma once
#include <cstdint>

// 0 automatic, 1..5 a fixed number of passes.
extern int32_t PassCountSetting;

void LoadSettings();
// 0 when the file was written, 1 when it cannot be opened for writing.
int SaveSettings();
