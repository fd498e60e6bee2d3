// The ordered list of selected paths: filled from the shell's selection, walked and
// cleared by the erase job.
#pragma once
#include <cstdint>
#include <memory>

constexpr int kPathCapacity = 260;  // characters, terminator included

struct PathNode {
    PathNode() = default;
    PathNode(const PathNode&) = delete;
    PathNode& operator=(const PathNode&) = delete;
    // Gives back the nodes after this one one at a time: left to their owners, a long list
    // would go in a chain of destructors as deep as the list is long, enough to overflow a
    // thread's stack with a selection of some ten thousand items.
    ~PathNode();

    wchar_t path[kPathCapacity];
    std::unique_ptr<PathNode> next;
};

// Holds its nodes; moving a list hands them over and leaves the source empty.
struct PathList {
    PathList() = default;
    PathList(PathList&& other) noexcept;
    PathList& operator=(PathList&& other) noexcept;
    PathList(const PathList&) = delete;
    PathList& operator=(const PathList&) = delete;
    ~PathList() = default;

    int32_t count = 0;
    std::unique_ptr<PathNode> head;
    PathNode* tail = nullptr;  // the last node, held through head
};

// Appends a copy of path. Returns false, leaving the list unchanged, when the path holds
// kPathCapacity characters or more (it is never cut short) or no node can be allocated.
bool Append(PathList& list, const wchar_t* path);

// Gives back every node; the list is empty afterwards.
void Clear(PathList& list);
