#include "PathList.h"

#include <cwchar>
#include <new>
#include <utility>

PathNode::~PathNode()
{
    std::unique_ptr<PathNode> rest = std::move(next);
    // Each node's own next is taken before the node goes, so its destructor finds none.
    while (rest)
        rest = std::move(rest->next);
}

PathList::PathList(PathList&& other) noexcept
    : count(std::exchange(other.count, 0)), head(std::move(other.head)), tail(std::exchange(other.tail, nullptr))
{
}

PathList& PathList::operator=(PathList&& other) noexcept
{
    if (this != &other) {
        head = std::move(other.head);
        count = std::exchange(other.count, 0);
        tail = std::exchange(other.tail, nullptr);
    }
    return *this;
}

bool Append(PathList& list, const wchar_t* path)
{
    // A path cut to fit the node could name another, existing item: refuse it instead.
    const size_t length = std::wcslen(path);
    if (length >= kPathCapacity)
        return false;
    std::unique_ptr<PathNode> node(new (std::nothrow) PathNode);
    if (!node)
        return false;
    std::wmemcpy(node->path, path, length + 1);
    PathNode* const added = node.get();
    if (list.tail)
        list.tail->next = std::move(node);
    else
        list.head = std::move(node);
    list.tail = added;
    ++list.count;
    return true;
}

void Clear(PathList& list)
{
    list.head.reset();
    list.count = 0;
    list.tail = nullptr;
}
