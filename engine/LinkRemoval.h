// Links (symbolic links, junctions, mount points) met during an erase are removed as links:
// never entered, never opened through, so their targets outside the selection stay untouched.
#pragma once
#include <windows.h>

// True when the attributes and the reparse tag (as listed by FindFirstFileW) mark a file that
// stands for another one: the file is deleted as a link rather than overwritten.
bool IsFileLink(DWORD attributes, DWORD reparseTag);

// The reparse tag of the item at path, or 0 when it has none or cannot be read.
DWORD ReparseTagOf(const wchar_t* path);

// Deletes the link at path itself. The link is opened as itself and deleted through that
// handle only when the handle shows a reparse point: a platform that opened the target
// instead gets a refusal, not a deleted target. Returns false when the link remains.
bool DeleteLinkItself(const wchar_t* path, bool folder);
