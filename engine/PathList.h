// The ordered list of selected paths: filled from the shell's selection, walked and
// cleared by the erase job.
#pragma once
#include <cstdint>

constexpr int kPathCapacity = 260;  // characters, terminator included

struct PathNode {
    wchar_t path[kPathCapacity];
    PathNode* next;
};

struct PathList {
    int32_t count;
    PathNode* head;
    PathNode* tail;
};

// Appends a copy of path. Returns false, leaving the list unchanged, when the path holds
// kPathCapacity characters or more (it is never cut short) or no node can be allocated.
bool Append(PathList& list, const wchar_t* path);

// Frees every node; the list is empty afterwards.
void Clear(PathList& list);
