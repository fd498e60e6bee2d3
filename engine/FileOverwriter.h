// Erasing one file: overwrite it in place with chaotic data, move it to the fixed name,
// delete it. Runs on the erase job's worker thread.
#pragma once
#include <cstdint>

constexpr uint32_t kChunkSize = 0x1000000;  // 16 MiB: one buffer per file, whatever its size
constexpr wchar_t kErasedFileName[] = L"this file has been erased.";
constexpr int kEraseSoundId = 204;

// Passes for a file of this size when the setting is automatic: 5, 3 or 1.
int AutoPassCount(uint64_t size);

// The pass count for a file of this size under the current PassCountSetting.
int PassCountFor(uint64_t size);

// 0 erased, 2 cannot open, 3 no buffer, 5 write incomplete, 6 cannot delete.
int EraseFile(const wchar_t* path);
