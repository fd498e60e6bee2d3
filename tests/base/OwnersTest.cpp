// The owner template on a fake handle whose every close is recorded, so that a value closed
// twice, closed too early or never closed shows; and the Win32 kinds' values for "none".
#include <gtest/gtest.h>

#include <vector>

#include "Owners.h"

namespace {

std::vector<int> g_closed;

void CloseFake(int handle)
{
    g_closed.push_back(handle);
}

// Like INVALID_HANDLE_VALUE, "none" is not the value-initialised 0 here, so that an owner
// that tests for 0 instead of asking its traits closes the empty slot and shows it.
int NoFake()
{
    return -1;
}

using FakeOwner = UniqueAny<CloseTraits<int, CloseFake, NoFake>>;

class Owners : public ::testing::Test {
protected:
    void SetUp() override { g_closed.clear(); }
};

TEST_F(Owners, HoldsAndClosesOnceAtTheEndOfItsScope)
{
    {
        const FakeOwner empty;
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.get(), -1);
        const FakeOwner zero(0);  // 0 is a handle like any other for this kind
        EXPECT_TRUE(zero);
        const FakeOwner held(7);
        EXPECT_EQ(held.get(), 7);
        EXPECT_TRUE(g_closed.empty());
    }
    EXPECT_EQ(g_closed, (std::vector<int>{7, 0}));
}

TEST_F(Owners, PutClosesWhatIsHeldBeforeHandingOutTheEmptySlot)
{
    FakeOwner owner(3);
    int* slot = owner.put();
    EXPECT_EQ(g_closed, std::vector<int>{3});
    EXPECT_EQ(*slot, -1);
    EXPECT_FALSE(owner);
    *slot = 4;
    EXPECT_EQ(owner.get(), 4);
    owner.put();  // an API that fails and leaves the slot empty
    owner.put();
    EXPECT_EQ(g_closed, (std::vector<int>{3, 4}));
}

TEST_F(Owners, ResetClosesTheOldValueAndReleaseHandsOverWithoutClosing)
{
    FakeOwner owner(1);
    owner.reset(2);
    EXPECT_EQ(g_closed, std::vector<int>{1});
    EXPECT_EQ(owner.release(), 2);
    EXPECT_FALSE(owner);
    owner.reset();
    EXPECT_EQ(g_closed, std::vector<int>{1});
    owner.reset(5);
    owner.reset();
    EXPECT_EQ(g_closed, (std::vector<int>{1, 5}));
    EXPECT_FALSE(owner);
}

TEST_F(Owners, MovingHandsTheValueOverAndClosesWhatTheTargetHeld)
{
    FakeOwner source(1);
    FakeOwner moved(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(moved.get(), 1);

    FakeOwner target(2);
    target = std::move(moved);
    EXPECT_EQ(g_closed, std::vector<int>{2});
    EXPECT_EQ(target.get(), 1);
    EXPECT_FALSE(moved);

    FakeOwner& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.get(), 1);
    EXPECT_EQ(g_closed, std::vector<int>{2});
}

TEST_F(Owners, ScopeExitRunsOnceUnlessReleased)
{
    int runs = 0;
    {
        ScopeExit guard([&] { ++runs; });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);
    {
        ScopeExit guard([&] { ++runs; });
        guard.release();
    }
    EXPECT_EQ(runs, 1);
}

struct FakeInterface {
    int references = 1;
    unsigned long Release() { return static_cast<unsigned long>(--references); }
};

// The sanitizer build reports a block that is never freed, or freed twice.
TEST_F(Owners, ComPointersAndBlocksAreGivenBackOnce)
{
    FakeInterface object;
    {
        UniqueCom<FakeInterface> pointer(&object);
        UniqueCom<FakeInterface> other(std::move(pointer));
        UniqueMalloc<int> block(static_cast<int*>(std::malloc(sizeof(int))));
        ASSERT_TRUE(block);
        UniqueMalloc<int> taken;
        taken = std::move(block);
        *taken.get() = 1;
    }
    EXPECT_EQ(object.references, 0);
}

#ifdef _WIN32
TEST_F(Owners, Win32KindsKnowTheirValueForNone)
{
    const UniqueFile file(CreateFileW(L"C:\\no such folder\\no such file", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      0, nullptr));
    EXPECT_EQ(file.get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(file);
    EXPECT_EQ(UniqueFind().get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(UniqueHandle().get(), nullptr);
    // CreateActCtxW fails with INVALID_HANDLE_VALUE: the owner of a context that could not be
    // made holds none and gives nothing back.
    EXPECT_EQ(UniqueActCtx().get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(UniqueActCtx(INVALID_HANDLE_VALUE));

    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const HANDLE raw = event.get();
    event.reset();
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(raw, &flags));
}
#endif

}  // namespace
