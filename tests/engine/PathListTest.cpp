// The path list: paths kept whole and in order, a path too long for a node refused rather
// than cut, and every node freed by Clear (the sanitizers' leak check sees any that is not).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PathList.h"

namespace {

// Characters of the Basic Multilingual Plane only: each is one wchar_t both where wchar_t
// holds UTF-16 (Windows) and where it holds UTF-32, so a length means the same on either.
std::wstring PathOfLength(size_t length)
{
    const wchar_t pattern[] = L"C:\\d\u00e9j\u00e0\u4e2d\u6587\\n\u00f8me.txt ";
    const size_t period = sizeof pattern / sizeof pattern[0] - 1;
    std::wstring path;
    for (size_t i = 0; i < length; ++i)
        path.push_back(pattern[i % period]);
    return path;
}

std::vector<std::wstring> Paths(const PathList& list)
{
    std::vector<std::wstring> paths;
    for (const PathNode* node = list.head; node; node = node->next)
        paths.push_back(node->path);
    return paths;
}

// A path fits a node with its terminator, 260 characters in all, or is refused whole: cut
// short, it could name another item that exists.
TEST(PathList, KeepsAPathWholeOrRefusesIt)
{
    const struct {
        size_t length;
        bool kept;
    } cases[] = {
        {0, true}, {1, true}, {258, true}, {259, true}, {260, false}, {261, false}, {4096, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        PathList list = {};
        ASSERT_TRUE(Append(list, L"C:\\first"));
        PathNode* const first = list.head;
        const std::wstring path = PathOfLength(c.length);

        EXPECT_EQ(Append(list, path.c_str()), c.kept);
        if (c.kept) {
            EXPECT_EQ(list.count, 2);
            ASSERT_NE(list.tail, first);
            EXPECT_EQ(first->next, list.tail);
            EXPECT_EQ(list.tail->next, nullptr);
            EXPECT_EQ(std::wstring(list.tail->path), path);
        } else {
            EXPECT_EQ(list.count, 1);
            EXPECT_EQ(list.tail, first);
            EXPECT_EQ(first->next, nullptr);
        }
        EXPECT_EQ(list.head, first);
        EXPECT_EQ(std::wstring(first->path), L"C:\\first");
        Clear(list);
    }
}

TEST(PathList, KeepsTheOrderOfAppending)
{
    const std::vector<std::wstring> paths = {L"C:\\b", L"C:\\a", L"D:\\", L"C:\\a", PathOfLength(259)};
    PathList list = {};
    for (const auto& path : paths)
        ASSERT_TRUE(Append(list, path.c_str()));
    EXPECT_EQ(list.count, static_cast<int32_t>(paths.size()));
    EXPECT_EQ(Paths(list), paths);
    EXPECT_EQ(list.tail->next, nullptr);
    EXPECT_EQ(std::wstring(list.tail->path), paths.back());
    Clear(list);
}

// Cleared, a list is empty and takes paths again from the start; clearing an empty list is
// harmless.
TEST(PathList, ClearEmptiesTheListForReuse)
{
    PathList list = {};
    Clear(list);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Append(list, L"C:\\one"));
        ASSERT_TRUE(Append(list, L"C:\\two"));
        Clear(list);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.head, nullptr);
        EXPECT_EQ(list.tail, nullptr);
    }
    ASSERT_TRUE(Append(list, L"C:\\again"));
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.head, list.tail);
    EXPECT_EQ(Paths(list), std::vector<std::wstring>{L"C:\\again"});
    Clear(list);
}

}  // namespace
