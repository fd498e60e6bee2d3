// The class object and the module's unload rule, over a class table with a test creator;
// the same rules through the built Erase.dll; the start-up work kept out of the entry point.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EraseContextMenu.h"
#include "Exports.h"
#include "ModuleLock.h"
#include "ModuleObject.h"
#include "ModuleRoot.h"
#include "Settings.h"
#include "TestPaths.h"

namespace {

const CLSID kTestClass = {0x1b1c2f0e, 0x5d8a, 0x4a49, {0x9c, 0x21, 0x70, 0x3e, 0x11, 0x5a, 0xc4, 0x02}};
// kTestClass and kOtherClass differ only in their last byte. Only kTestClass goes into the class
// table, so every lookup of kOtherClass has to fail with CLASS_E_CLASSNOTAVAILABLE.
const CLSID kOtherClass = {0x1b1c2f0e, 0x5d8a, 0x4a49, {0x9c, 0x21, 0x70, 0x3e, 0x11, 0x5a, 0xc4, 0x03}};

// A stand-in for the handler object: counted the way the real one is (the module lock held
// from construction to destruction), offering IUnknown and IPersist.
class TestObject final : public IPersist {
public:
    // Each live object adds one to ModuleLockCount, so UnloadState answers S_FALSE as long as any
    // instance exists. The sequence "an instance outlives the class object" checks exactly that.
    TestObject() { LockModule(); }
    ~TestObject() { UnlockModule(); }

    // On success the object is AddRef'd. A fresh object therefore leaves CreateTestObject with a
    // count of 1. On failure the count stays 0 and *object is cleared.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist)) {
            *object = static_cast<IPersist*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_count; }
    // Returns the new count, which the sequences compare as an HRESULT: ReleaseObject expects 0.
    // At zero the object deletes itself, and its destructor unlocks the module.
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = kTestClass;
        return S_OK;
    }

private:
    // Starts at 0 rather than 1, because the first reference comes from the QueryInterface in
    // CreateTestObject.
    ULONG m_count = 0;
};

// The creator records each call and the outer pointer it was given. SetUp resets both, so the
// Create steps can tell whether the creator ran and what reached it.
int g_creatorCalls;
IUnknown* g_lastOuter;

HRESULT CreateTestObject(IUnknown* outer, REFIID iid, void** object)
{
    ++g_creatorCalls;
    g_lastOuter = outer;
    TestObject* created = new TestObject;
    HRESULT hr = created->QueryInterface(iid, object);
    // A failed QueryInterface left the count at 0, so Release cannot be used here. Deleting runs
    // the destructor, which unlocks the module again. The CreateUnoffered sequence relies on this
    // to bring its count back to where it was.
    if (FAILED(hr))
        delete created;
    return hr;
}

// Incremented with an interlocked call because several threads may make class objects at once.
// ThreadsAskingAtOnceGetOneObject expects it to end at exactly 1.
volatile LONG g_classObjectsMade;
bool g_failClassObject;

HRESULT CountingClassObject(InstanceCreator creator, IClassFactory** object)
{
    // The failure path returns before counting and before creating anything. That leaves the cache
    // slot empty for FailedCreationCachesNothingAndALaterRequestTriesAgain.
    if (g_failClassObject) {
        *object = nullptr;
        return E_OUTOFMEMORY;
    }
    InterlockedIncrement(&g_classObjectsMade);
    Sleep(20);  // widens the window in which other threads find the slot empty
    return CreateClassFactory(creator, object);
}

// Accepts either value of its flag and touches nothing, so the table entry needs no registry.
HRESULT NoRegistry(bool)
{
    return S_OK;
}

// Mirrors the answer DllCanUnloadNow gives: S_OK only when the module lock count is zero. Each
// Step's unload column is checked against it.
HRESULT UnloadState()
{
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

// A fresh module object over a one-entry table with the test creator.
class ClassObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ModuleLockCount takes no module, so a count left behind by an earlier test would skew
        // every UnloadState here.
        ASSERT_EQ(ModuleLockCount(), 0);
        g_creatorCalls = 0;
        g_lastOuter = nullptr;
        g_classObjectsMade = 0;
        g_failClassObject = false;
        // The last field is the cache slot, read back later as table[0].classObject. It starts
        // empty, so the first request makes the class object.
        table[0] = {&kTestClass, NoRegistry, CountingClassObject, CreateTestObject, nullptr};
        InitModuleObject(module, table, 1);
    }
    void TearDown() override
    {
        // Ending the module object gives back the cache's reference. Any lock left after that
        // belongs to a reference the test forgot to release.
        TermModuleObject(module);
        EXPECT_EQ(ModuleLockCount(), 0) << "a reference leaked";
    }

    HRESULT Get(REFIID iid, void** object) { return GetModuleClassObject(module, kTestClass, iid, object); }

    ClassEntry table[1];
    ModuleObject module = {};
};

enum class Action {
    GetFactory,        // DllGetClassObject for IClassFactory, pushes the factory
    GetUnknown,        // DllGetClassObject for IUnknown, pushes it
    GetPersist,        // DllGetClassObject for an interface the class object lacks
    GetOtherClass,     // DllGetClassObject for another CLSID
    ReleaseFactory,    // releases the last factory pushed; the cache keeps its own reference
    Create,            // CreateInstance(NULL, IID_IPersist) on the last factory, pushes the object
    CreateUnoffered,   // CreateInstance(NULL, IID_IClassFactory): the object lacks it
    CreateAggregated,  // CreateInstance(outer, IID_IPersist)
    CreateOuterUnknown,  // CreateInstance(outer, IID_IUnknown)
    ReleaseObject,     // releases the last object pushed
    LockTrue,
    LockFalse,
};

struct Step {
    Action action;
    // For the Release actions this is the returned count cast to HRESULT. For example, 1 after
    // ReleaseFactory means only the cache's reference is left.
    HRESULT result;  // of the call
    HRESULT unload;  // DllCanUnloadNow afterwards
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Worked example, "two requests, two releases": the cache holds 1 and each Get adds 1, making 3.
// The two releases return 2 and then 1, and only at 1 does the module unlock.
const Sequence kSequences[] = {
    {"class object held, then released (it stays cached)",
     {{Action::GetFactory, S_OK, S_FALSE}, {Action::ReleaseFactory, 1, S_OK}}},
    {"class object asked for IUnknown",
     {{Action::GetUnknown, S_OK, S_FALSE}, {Action::ReleaseFactory, 1, S_OK}}},
    {"two requests, two releases",
     {{Action::GetFactory, S_OK, S_FALSE},
      {Action::GetFactory, S_OK, S_FALSE},
      {Action::ReleaseFactory, 2, S_FALSE},
      {Action::ReleaseFactory, 1, S_OK}}},
    {"an instance outlives the class object",
     {{Action::GetFactory, S_OK, S_FALSE},
      {Action::Create, S_OK, S_FALSE},
      {Action::ReleaseFactory, 1, S_FALSE},
      {Action::ReleaseObject, 0, S_OK}}},
    {"LockServer twice holds the module until the second LockServer(FALSE)",
     {{Action::GetFactory, S_OK, S_FALSE},
      {Action::LockTrue, S_OK, S_FALSE},
      {Action::LockTrue, S_OK, S_FALSE},
      {Action::ReleaseFactory, 1, S_FALSE},
      {Action::GetFactory, S_OK, S_FALSE},
      {Action::LockFalse, S_OK, S_FALSE},
      {Action::ReleaseFactory, 1, S_FALSE},
      {Action::GetFactory, S_OK, S_FALSE},
      {Action::LockFalse, S_OK, S_FALSE},
      {Action::ReleaseFactory, 1, S_OK}}},
    {"interface the instance lacks: E_NOINTERFACE, count back where it was",
     {{Action::GetFactory, S_OK, S_FALSE},
      {Action::CreateUnoffered, E_NOINTERFACE, S_FALSE},
      {Action::ReleaseFactory, 1, S_OK}}},
    {"aggregation with another interface is refused before the creator runs",
     {{Action::GetFactory, S_OK, S_FALSE},
      {Action::CreateAggregated, CLASS_E_NOAGGREGATION, S_FALSE},
      {Action::ReleaseFactory, 1, S_OK}}},
    {"aggregation asking for IUnknown reaches the creator with the outer object",
     {{Action::GetFactory, S_OK, S_FALSE},
      {Action::CreateOuterUnknown, S_OK, S_FALSE},
      {Action::ReleaseObject, 0, S_FALSE},
      {Action::ReleaseFactory, 1, S_OK}}},
    {"class object lacks the interface: E_NOINTERFACE, nothing held",
     {{Action::GetPersist, E_NOINTERFACE, S_OK}}},
    {"another class", {{Action::GetOtherClass, CLASS_E_CLASSNOTAVAILABLE, S_OK}}},
};

TEST_F(ClassObjectTest, CallSequencesAndTheUnloadAnswer)
{
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        // SetUp runs once for the whole loop, so each sequence restarts the module object here to
        // get an empty cache and a zero lock count.
        TermModuleObject(module);
        InitModuleObject(module, table, 1);
        ASSERT_EQ(UnloadState(), S_OK);
        std::vector<IClassFactory*> factories;
        std::vector<IUnknown*> objects;
        // Its address is what g_lastOuter must equal after CreateOuterUnknown.
        void* outer[4] = {};  // an outer object that is only passed on, never called
        int step = 0;
        for (const Step& s : sequence.steps) {
            SCOPED_TRACE("step " + std::to_string(step++));
            // A non-null value, so the EXPECT_EQ(out, nullptr) checks below prove that failing
            // calls clear the out pointer.
            void* out = reinterpret_cast<void*>(1);
            HRESULT hr = S_OK;
            // Every action except the four Get actions and ReleaseObject calls through
            // factories.back(). The ASSERT below stops a wrongly written sequence before it reads
            // from an empty vector.
            bool needsFactory = s.action != Action::GetFactory && s.action != Action::GetUnknown &&
                                s.action != Action::GetPersist && s.action != Action::GetOtherClass &&
                                s.action != Action::ReleaseObject;
            ASSERT_FALSE(needsFactory && factories.empty()) << "the sequence calls a factory it does not hold";
            ASSERT_FALSE(s.action == Action::ReleaseObject && objects.empty());
            switch (s.action) {
            case Action::GetFactory:
            case Action::GetUnknown:
                hr = Get(s.action == Action::GetFactory ? IID_IClassFactory : IID_IUnknown, &out);
                if (SUCCEEDED(hr)) {
                    // Every successful request must return the one cached class object.
                    if (!factories.empty())
                        EXPECT_EQ(out, factories.front()) << "a second class object";
                    factories.push_back(static_cast<IClassFactory*>(out));
                }
                break;
            case Action::GetPersist:
                hr = Get(IID_IPersist, &out);
                EXPECT_EQ(out, nullptr);
                break;
            case Action::GetOtherClass:
                hr = GetModuleClassObject(module, kOtherClass, IID_IClassFactory, &out);
                EXPECT_EQ(out, nullptr);
                break;
            case Action::ReleaseFactory:
                hr = static_cast<HRESULT>(factories.back()->Release());
                factories.pop_back();
                break;
            case Action::Create:
            case Action::CreateUnoffered:
            case Action::CreateAggregated:
            case Action::CreateOuterUnknown: {
                IUnknown* outerObject = (s.action == Action::CreateAggregated || s.action == Action::CreateOuterUnknown)
                                            ? reinterpret_cast<IUnknown*>(&outer)
                                            : nullptr;
                REFIID iid = s.action == Action::Create             ? IID_IPersist
                             : s.action == Action::CreateUnoffered  ? IID_IClassFactory
                             : s.action == Action::CreateAggregated ? IID_IPersist
                                                                    : IID_IUnknown;
                // The aggregated IPersist request must be refused before the creator runs, so the
                // call count must not change. Every other create must pass the creator exactly the
                // outer pointer given, whether null or &outer.
                int callsBefore = g_creatorCalls;
                hr = factories.back()->CreateInstance(outerObject, iid, &out);
                if (s.action == Action::CreateAggregated) {
                    EXPECT_EQ(g_creatorCalls, callsBefore) << "the creator ran";
                } else {
                    EXPECT_EQ(g_lastOuter, outerObject);
                }
                if (SUCCEEDED(hr))
                    objects.push_back(static_cast<IUnknown*>(out));
                else
                    EXPECT_EQ(out, nullptr);
                break;
            }
            case Action::ReleaseObject:
                hr = static_cast<HRESULT>(objects.back()->Release());
                objects.pop_back();
                break;
            case Action::LockTrue:
            case Action::LockFalse:
                // LockTrue and LockFalse change the module lock without any reference. The
                // LockServer sequence shows S_FALSE even when only the cache's reference remains.
                hr = factories.back()->LockServer(s.action == Action::LockTrue);
                break;
            }
            EXPECT_EQ(hr, s.result);
            EXPECT_EQ(UnloadState(), s.unload);
        }
        // Every sequence must release what it took; otherwise the restart at the top of the next
        // pass would hide a leak.
        ASSERT_TRUE(factories.empty() && objects.empty()) << "the sequence leaves references behind";
    }
}

TEST_F(ClassObjectTest, NullOutPointersGiveEPointer)
{
    // A null out pointer is rejected with E_POINTER by the lookup, by CreateInstance and by
    // QueryInterface.
    EXPECT_EQ(Get(IID_IClassFactory, nullptr), E_POINTER);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(Get(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersist, nullptr), E_POINTER);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
    factory->Release();
}

TEST_F(ClassObjectTest, FailedCreationCachesNothingAndALaterRequestTriesAgain)
{
    g_failClassObject = true;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(Get(IID_IClassFactory, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    // After a failure nothing is cached and the module stays unlocked.
    EXPECT_EQ(table[0].classObject, nullptr);
    EXPECT_EQ(UnloadState(), S_OK);

    g_failClassObject = false;
    // The next request runs the maker again. The pointer it returns is now both in the slot and in
    // out.
    ASSERT_EQ(Get(IID_IClassFactory, &out), S_OK);
    EXPECT_EQ(table[0].classObject, out);
    static_cast<IClassFactory*>(out)->Release();
}

// One per thread. Each thread writes result and hr, and the main thread reads them only after
// WaitForMultipleObjects.
struct RaceArguments {
    ModuleObject* module;
    HANDLE start;
    void* result;
    HRESULT hr;
};

DWORD WINAPI AskForClassObject(void* argument)
{
    RaceArguments* a = static_cast<RaceArguments*>(argument);
    WaitForSingleObject(a->start, INFINITE);
    a->hr = GetModuleClassObject(*a->module, kTestClass, IID_IClassFactory, &a->result);
    return 0;
}

TEST_F(ClassObjectTest, ThreadsAskingAtOnceGetOneObject)
{
    constexpr int kThreads = 8;
    // A manual-reset event, so a single SetEvent releases all eight waiting threads together.
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RaceArguments arguments[kThreads];
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        arguments[i] = {&module, start, nullptr, E_FAIL};
        threads[i] = CreateThread(nullptr, 0, AskForClassObject, &arguments[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    SetEvent(start);
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (int i = 0; i < kThreads; ++i) {
        CloseHandle(threads[i]);
        EXPECT_EQ(arguments[i].hr, S_OK);
        EXPECT_EQ(arguments[i].result, arguments[0].result);
    }
    CloseHandle(start);
    // With the 20 ms sleep in CountingClassObject, threads arrive while the first is still making
    // the object. A count of 1 shows none of them made its own.
    EXPECT_EQ(g_classObjectsMade, 1);
    // Eight outside references are still held. Only after all eight are released does the answer
    // become S_OK.
    EXPECT_EQ(UnloadState(), S_FALSE);
    for (int i = 0; i < kThreads; ++i)
        static_cast<IClassFactory*>(arguments[i].result)->Release();
    EXPECT_EQ(UnloadState(), S_OK);
}

struct CountRace {
    IClassFactory* factory;
    HANDLE start;
    // Shared by all four threads and incremented with an interlocked call.
    volatile LONG unlockedSightings;
};

// Takes and drops a reference again and again; while this thread holds one, the module must
// stay locked, whatever the other threads do with theirs meanwhile.
DWORD WINAPI TakeAndDropReferences(void* argument)
{
    CountRace* race = static_cast<CountRace*>(argument);
    WaitForSingleObject(race->start, INFINITE);
    for (int i = 0; i < 200000; ++i) {
        race->factory->AddRef();
        // Between this thread's AddRef and Release the count is at least 2 (the cache's reference
        // plus this one). Any zero lock count seen here therefore counts as a sighting.
        if (ModuleLockCount() == 0)
            InterlockedIncrement(&race->unlockedSightings);
        race->factory->Release();
    }
    return 0;
}

TEST_F(ClassObjectTest, AReferenceTakenWhileOthersComeAndGoAlwaysLocksTheModule)
{
    CountRace race = {nullptr, CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
    ASSERT_EQ(Get(IID_IClassFactory, reinterpret_cast<void**>(&race.factory)), S_OK);
    // The count drops to 1, which is the state every AddRef in the threads starts from.
    race.factory->Release();  // only the cache's reference is left, the module unlocked
    ASSERT_EQ(UnloadState(), S_OK);
    constexpr int kThreads = 4;
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        threads[i] = CreateThread(nullptr, 0, TakeAndDropReferences, &race, 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    SetEvent(race.start);
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    CloseHandle(race.start);
    EXPECT_EQ(race.unlockedSightings, 0) << "a reference was held while DllCanUnloadNow would have said yes";
    EXPECT_EQ(UnloadState(), S_OK);
}

// Ending the module object gives back the cache's reference: a class object still held
// outside then goes with its last outside release.
TEST_F(ClassObjectTest, EndingTheModuleObjectGivesBackTheCachedReference)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(Get(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The cache's reference is gone, so the factory's outside Release must return 0 and delete it.
    TermModuleObject(module);
    EXPECT_EQ(factory->Release(), 0u) << "the cache still holds the class object";
}

// The process-wide module of this test program, as the DLL's entry point sets it up.
TEST(ModuleStart, SettingIsReadOnTheFirstCallNotAtAttachAndOnlyOnce)
{
    // 99 lies outside the range 0 to 5 that a read of the setting leaves, as checked below.
    PassCountSetting = 99;  // a value no load leaves behind
    AttachModule(GetModuleHandleW(nullptr));
    EXPECT_EQ(PassCountSetting, 99) << "attaching read the setting";
    // Neither attaching nor DllCanUnloadNow reads the setting.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(PassCountSetting, 99);

    void* out = nullptr;
    // The first DllGetClassObject reads the setting even though the class it asks for is refused.
    EXPECT_EQ(DllGetClassObject(kOtherClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_GE(PassCountSetting, 0);
    EXPECT_LE(PassCountSetting, 5);

    // Setting 99 again shows whether a second call reads the setting once more.
    PassCountSetting = 99;
    EXPECT_EQ(DllGetClassObject(kOtherClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(PassCountSetting, 99) << "the setting was read a second time";
    // Undoes AttachModule, so later tests in this process start without an attached module.
    DetachModule();
}

// The built DLL, loaded the way a COM client loads it.
class LoadedErase : public ::testing::Test {
protected:
    void SetUp() override
    {
        dll = LoadLibraryW(BinaryPath(L"Erase.dll").c_str());
        ASSERT_NE(dll, nullptr) << GetLastError();
        // GetProcAddress returns a generic function pointer. Casting through void* turns it into
        // the export's real signature.
        canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
        getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
            reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        ASSERT_NE(canUnload, nullptr);
        ASSERT_NE(getClassObject, nullptr);
    }
    void TearDown() override
    {
        // SetUp may have returned early at the ASSERT, before the DLL was loaded.
        if (dll)
            FreeLibrary(dll);
    }

    HMODULE dll = nullptr;
    HRESULT(STDAPICALLTYPE* canUnload)() = nullptr;
    HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
};

TEST_F(LoadedErase, UnloadAnswerFollowsTheClassObjectAndLockServer)
{
    EXPECT_EQ(canUnload(), S_OK) << "right after loading";
    IClassFactory* first = nullptr;
    IClassFactory* second = nullptr;
    ASSERT_EQ(getClassObject(CLSID_EraseContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(getClassObject(CLSID_EraseContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&second)), S_OK);
    // Both requests return the same cached class object and lock the module.
    EXPECT_EQ(first, second);
    EXPECT_EQ(canUnload(), S_FALSE);
    second->Release();
    EXPECT_EQ(canUnload(), S_FALSE);

    // The outstanding LockServer(TRUE) keeps the module locked after the last outside release. The
    // IUnknown request gets the cached object back, and LockServer(FALSE) through it balances the
    // lock.
    EXPECT_EQ(first->LockServer(TRUE), S_OK);
    first->Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "LockServer(TRUE) outstanding";
    ASSERT_EQ(getClassObject(CLSID_EraseContextMenu, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
    EXPECT_EQ(first, second) << "the cached class object";
    EXPECT_EQ(first->LockServer(FALSE), S_OK);
    first->Release();
    EXPECT_EQ(canUnload(), S_OK);

    void* out = reinterpret_cast<void*>(1);
    // A failed lookup clears out and leaves the unload answer at S_OK.
    EXPECT_EQ(getClassObject(CLSID_EraseContextMenu, IID_IPersist, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(getClassObject(kOtherClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClassObject(CLSID_EraseContextMenu, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(LoadedErase, HandlerInstanceHoldsTheModuleWhileItLives)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_EraseContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    void* outer[4] = {};  // refused before anything calls it
    void* out = reinterpret_cast<void*>(1);
    // Aggregation is refused and out is cleared.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&outer), IID_IContextMenu, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    // The handler instance outlives the factory's release and keeps the module locked until it is
    // released itself.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, &out), S_OK);
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "a living handler object";
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(canUnload(), S_OK);

    ASSERT_EQ(getClassObject(CLSID_EraseContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The handler does not offer IClassFactory. The refused instance is released inside the DLL,
    // so the module unlocks once the factory goes.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    factory->Release();
    EXPECT_EQ(canUnload(), S_OK) << "the refused instance is gone";
}

}  // namespace
