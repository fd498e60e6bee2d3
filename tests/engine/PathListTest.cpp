// The path list: paths kept whole and in order, a path too long for a node refused rather
// than cut, every node given back by Clear or by the list's end (the sanitizers' leak check
// sees any that is not), a move that hands the nodes over, and a long list that goes without
// a chain of destructors as deep as the list.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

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
    for (const PathNode* node = list.head.get(); node; node = node->next.get())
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
        PathNode* const first = list.head.get();
        const std::wstring path = PathOfLength(c.length);

        EXPECT_EQ(Append(list, path.c_str()), c.kept);
        if (c.kept) {
            EXPECT_EQ(list.count, 2);
            ASSERT_NE(list.tail, first);
            EXPECT_EQ(first->next.get(), list.tail);
            EXPECT_EQ(list.tail->next.get(), nullptr);
            EXPECT_EQ(std::wstring(list.tail->path), path);
        } else {
            EXPECT_EQ(list.count, 1);
            EXPECT_EQ(list.tail, first);
            EXPECT_EQ(first->next.get(), nullptr);
        }
        EXPECT_EQ(list.head.get(), first);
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
    EXPECT_EQ(list.tail->next.get(), nullptr);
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
        EXPECT_EQ(list.head.get(), nullptr);
        EXPECT_EQ(list.tail, nullptr);
    }
    ASSERT_TRUE(Append(list, L"C:\\again"));
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.head.get(), list.tail);
    EXPECT_EQ(Paths(list), std::vector<std::wstring>{L"C:\\again"});
    Clear(list);
}

// The selection changes hands when a run takes it over: the nodes go to the new owner as
// they are, and the old one is empty, so that neither can give them back twice.
TEST(PathList, MovingHandsTheNodesOverAndEmptiesTheSource)
{
    PathList list = {};
    ASSERT_TRUE(Append(list, L"C:\\one"));
    ASSERT_TRUE(Append(list, L"C:\\two"));
    const PathNode* const head = list.head.get();
    const PathNode* const tail = list.tail;

    PathList taken(std::move(list));
    EXPECT_EQ(taken.count, 2);
    EXPECT_EQ(taken.head.get(), head);
    EXPECT_EQ(taken.tail, tail);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head.get(), nullptr);
    EXPECT_EQ(list.tail, nullptr);

    // Handed back over a list that held paths of its own: those go, the moved ones stay.
    ASSERT_TRUE(Append(list, L"C:\\own"));
    list = std::move(taken);
    EXPECT_EQ(Paths(list), (std::vector<std::wstring>{L"C:\\one", L"C:\\two"}));
    EXPECT_EQ(list.tail, tail);
    EXPECT_EQ(taken.count, 0);
    EXPECT_EQ(taken.head.get(), nullptr);
    EXPECT_EQ(taken.tail, nullptr);
    // The emptied source takes paths again from the start.
    ASSERT_TRUE(Append(taken, L"C:\\again"));
    EXPECT_EQ(taken.head.get(), taken.tail);
}

constexpr int kLongListLength = 50000;
constexpr size_t kSmallStack = 256 * 1024;

// Builds a long list and lets it go out of scope, on a thread whose stack holds a few
// hundred frames at most.
void BuildAndDropLongList(bool* built)
{
    PathList list = {};
    for (int i = 0; i < kLongListLength; ++i)
        if (!Append(list, L"C:\\a"))
            return;
    *built = list.count == kLongListLength;
}

#ifdef _WIN32
DWORD WINAPI LongListThread(void* built)
{
    BuildAndDropLongList(static_cast<bool*>(built));
    return 0;
}

bool RunLongListOnSmallStack(bool* built)
{
    HANDLE thread = CreateThread(nullptr, kSmallStack, LongListThread, built, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        return false;
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code == 0;
}
#else
void* LongListThread(void* built)
{
    BuildAndDropLongList(static_cast<bool*>(built));
    return nullptr;
}

bool RunLongListOnSmallStack(bool* built)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kSmallStack);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, LongListThread, built) == 0;
    pthread_attr_destroy(&attributes);
    return started && pthread_join(thread, nullptr) == 0;
}
#endif

// A selection of tens of thousands of files is given back node by node: a chain of
// destructors, one per node, would overflow the small stack and end the test program.
TEST(PathList, ALongListGoesWithoutDeepRecursion)
{
    bool built = false;
    ASSERT_TRUE(RunLongListOnSmallStack(&built));
    EXPECT_TRUE(built);
}

}  // namespace
