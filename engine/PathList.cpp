#include "PathList.h"

#include <cstdlib>
#include <cwchar>

bool Append(PathList& list, const wchar_t* path)
{
    // A path cut to fit the node could name another, existing item: refuse it instead.
    const size_t length = std::wcslen(path);
    if (length >= kPathCapacity)
        return false;
    PathNode* node = static_cast<PathNode*>(std::malloc(sizeof(PathNode)));
    if (!node)
        return false;
    std::wmemcpy(node->path, path, length + 1);
    node->next = nullptr;
    if (list.tail)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
    ++list.count;
    return true;
}

void Clear(PathList& list)
{
    PathNode* node = list.head;
    while (node) {
        PathNode* next = node->next;
        std::free(node);
        node = next;
    }
    list.count = 0;
    list.head = nullptr;
    list.tail = nullptr;
}
