// Erasing one selected path of any kind: a file, a folder tree or a whole drive.
#pragma once

constexpr wchar_t kProductCaption[] = L"Nimbrel Obliva";

// The subfolders one EraseFolder call has found and not yet entered, in listing order.
struct SubfolderNode {
    wchar_t path[260];
    SubfolderNode* next;
};

struct SubfolderList {
    SubfolderNode* head = nullptr;
    SubfolderNode* tail = nullptr;

    SubfolderList() = default;
    SubfolderList(const SubfolderList&) = delete;
    SubfolderList& operator=(const SubfolderList&) = delete;
    ~SubfolderList() { Clear(); }

    // False when no node could be had; the list is then unchanged.
    bool Append(const wchar_t* path);
    void Clear();
    // EraseFolder on every node from head to tail; how many gave nonzero.
    int EraseAll();
};

// -1 path missing, otherwise the result of EraseFile or EraseFolder.
int ErasePath(const wchar_t* path);

// 0 erased and removed, -1 drive declined, 1 cannot list, 2 cannot remove.
// path is a folder without a trailing backslash or a drive root with one.
int EraseFolder(const wchar_t* path);
