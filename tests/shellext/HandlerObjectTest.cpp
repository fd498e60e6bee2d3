// The handler object: its interface table, reference counting in both forms, the module lock,
// and the selection it takes from the shell's data object.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "HandlerFixtures.h"
#include "ModuleLock.h"

namespace {

// Creating the object through IUnknown takes one module lock, held until the last reference goes;
// IContextMenu3, IContextMenu2 and IContextMenu share one table whose pointer is also the
// IUnknown, IShellExtInit has a second one, and each table gives the same answers.
TEST(HandlerObject, InterfaceTableAndIdentity)
{
    const long locksBefore = ModuleLockCount();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(CreateEraseContextMenu(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(ModuleLockCount(), locksBefore + 1);

    const struct {
        const IID* iid;
        bool contextMenuTable;
    } rows[] = {{&IID_IContextMenu3, true}, {&IID_IContextMenu2, true}, {&IID_IContextMenu, true},
                {&IID_IShellExtInit, false}};
    void* menuTable = nullptr;
    // This reference and the IShellExtInit one below are held through the loop and released only
    // after it, so the counting checks at the end start from the creating reference alone.
    unknown->QueryInterface(IID_IContextMenu3, &menuTable);
    EXPECT_EQ(menuTable, unknown) << "IUnknown is the IContextMenu3 table";
    void* initTable = nullptr;
    unknown->QueryInterface(IID_IShellExtInit, &initTable);
    EXPECT_NE(initTable, menuTable);
    // Each successful QueryInterface adds a reference, so found and again are both released in the
    // same pass, and every row starts from three references: creation plus the two tables.
    for (const auto& row : rows) {
        void* found = nullptr;
        EXPECT_EQ(unknown->QueryInterface(*row.iid, &found), S_OK);
        EXPECT_EQ(found, row.contextMenuTable ? menuTable : initTable);
        // Asked from the other table, the same answers.
        void* again = nullptr;
        static_cast<IShellExtInit*>(initTable)->QueryInterface(*row.iid, &again);
        EXPECT_EQ(again, found);
        static_cast<IUnknown*>(found)->Release();
        static_cast<IUnknown*>(again)->Release();
    }
    // Asked for IUnknown, the init table answers with the menu table's pointer, the one creation
    // returned, so both tables are seen as one object.
    void* identity = nullptr;
    static_cast<IShellExtInit*>(initTable)->QueryInterface(IID_IUnknown, &identity);
    EXPECT_EQ(identity, unknown);
    static_cast<IUnknown*>(identity)->Release();

    // Seeded with a non-null value so the check can tell that a failure writes null rather than
    // leaving the out pointer as it was.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(IID_IPersist, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(unknown->QueryInterface(IID_IContextMenu, nullptr), E_POINTER);

    // Each table held one reference; once both go the count is 1, so AddRef returns 2 and the two
    // Releases return 1 and 0, the last one freeing the object and its module lock.
    static_cast<IUnknown*>(menuTable)->Release();
    static_cast<IUnknown*>(initTable)->Release();
    // One reference left: counts go up and down by one and are returned.
    EXPECT_EQ(unknown->AddRef(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(ModuleLockCount(), locksBefore);
}

// A failed creation leaves no object and no lock: the out pointer is nulled and the lock count is
// as before; a null out pointer is refused with E_POINTER.
TEST(HandlerObject, UnknownInterfaceLeavesNothingBehind)
{
    const long locksBefore = ModuleLockCount();
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateEraseContextMenu(nullptr, IID_IPersist, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ModuleLockCount(), locksBefore);
    EXPECT_EQ(CreateEraseContextMenu(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

// In the aggregated form the inner IUnknown counts its own references, while the shell interfaces
// pass AddRef, Release and QueryInterface to the outer object, whose counts trace each forwarded
// call.
TEST(HandlerObject, AggregatedFormDelegatesToTheOuterObject)
{
    const long locksBefore = ModuleLockCount();
    CountingUnknown outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(CreateEraseContextMenu(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(ModuleLockCount(), locksBefore + 1);
    // outer.count is still at its starting 1, so creation took no reference on the outer object.
    EXPECT_EQ(outer.count, 1u) << "the inner object holds no reference on the outer one";

    // The inner IUnknown answers IUnknown with itself and counts its own references.
    IUnknown* self = nullptr;
    // Counted on the inner object: this query adds one, and Release returns 1, the creating
    // reference.
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
    EXPECT_EQ(self, inner);
    EXPECT_EQ(self->Release(), 1u);

    // The shell interfaces come from the same table, counted by the outer object.
    IContextMenu* menu = nullptr;
    // Each interface handed out adds one to outer's count: 2 here, 3 for IShellExtInit, and 4 for
    // the AddRef through menu before its Release brings it back to 3.
    ASSERT_EQ(inner->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
    EXPECT_EQ(outer.count, 2u);
    IShellExtInit* init = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
    EXPECT_EQ(outer.count, 3u);
    EXPECT_NE(static_cast<void*>(menu), static_cast<void*>(init));
    menu->AddRef();
    EXPECT_EQ(outer.count, 4u);
    menu->Release();
    // QueryInterface on a shell interface goes to the outer object.
    IUnknown* viaOuter = nullptr;
    // The query reaches outer itself (queries becomes 1), which answers with its own pointer and
    // one more reference, 3 to 4; the three Releases below bring the count back to 1.
    menu->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaOuter));
    EXPECT_EQ(viaOuter, &outer);
    EXPECT_EQ(outer.queries, 1);
    viaOuter->Release();
    menu->Release();
    init->Release();
    EXPECT_EQ(outer.count, 1u);

    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(inner->QueryInterface(IID_IPersist, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // The inner object's last reference: Release returns 0 and the module lock is given back.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(ModuleLockCount(), locksBefore);
}

// Initialize asks for a file drop list as content, all pages (lindex -1), in global memory, and
// gives the medium back before returning; the fake records the FORMATETC it was asked with.
TEST(SelectionCapture, AsksForAFileDropListInGlobalMemory)
{
    Handler handler;
    FakeDataObject data(FakeDataObject::Mode::Paths, {L"C:\\a.txt"});
    EXPECT_EQ(handler.init->Initialize(nullptr, &data, nullptr), S_OK);
    EXPECT_EQ(data.asked.cfFormat, CF_HDROP);
    EXPECT_EQ(data.asked.ptd, nullptr);
    EXPECT_EQ(data.asked.dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(data.asked.lindex, -1);
    EXPECT_EQ(data.asked.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    EXPECT_EQ(data.OutstandingMedia(), 0u) << "the medium is released before Initialize returns";
}

// Every handler already holds "C:\earlier", so the expected selections show that each call
// replaces it: a failed call leaves the selection empty, not unchanged; the null data object is
// never asked at all.
TEST(SelectionCapture, CasesOfOneCall)
{
    // 3 + 256 = 259 characters, which with the terminator fill a MAX_PATH buffer of 260 exactly; 3
    // + 297 = 300 cannot fit.
    const std::wstring longest = L"C:\\" + std::wstring(256, L'n');      // 259 characters: fits
    const std::wstring tooLong = L"C:\\" + std::wstring(297, L'n');      // 300: does not fit
    const struct {
        const char* name;
        bool nullData;
        FakeDataObject::Mode mode;
        std::vector<std::wstring> paths;
        HRESULT result;
        std::vector<std::wstring> selection;
        ULONG getDataCalls;
    } cases[] = {
        {"null data object", true, FakeDataObject::Mode::Paths, {}, E_FAIL, {}, 0},
        {"no CF_HDROP", false, FakeDataObject::Mode::NoDrop, {}, E_FAIL, {}, 1},
        {"empty drop list", false, FakeDataObject::Mode::Paths, {}, E_FAIL, {}, 1},
        {"three paths in order", false, FakeDataObject::Mode::Paths,
         {L"C:\\b", L"C:\\a\\", L"D:\\"}, S_OK, {L"C:\\b", L"C:\\a\\", L"D:\\"}, 1},
        {"259 characters kept whole", false, FakeDataObject::Mode::Paths, {longest}, S_OK, {longest}, 1},
        // A cut path could name another file; the item stays, as a path that names nothing.
        {"over-long path never cut", false, FakeDataObject::Mode::Paths,
         {L"C:\\x", tooLong, L"C:\\y"}, S_OK, {L"C:\\x", L"", L"C:\\y"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Handler handler;
        ASSERT_EQ(handler.Select({L"C:\\earlier"}), S_OK);
        FakeDataObject data(c.mode, c.paths);
        EXPECT_EQ(handler.init->Initialize(nullptr, c.nullData ? nullptr : &data, nullptr), c.result);
        EXPECT_EQ(handler.Paths(), c.selection);
        EXPECT_EQ(handler.Object().Selection().count, static_cast<int32_t>(c.selection.size()));
        EXPECT_EQ(static_cast<ULONG>(data.getDataCalls), c.getDataCalls);
        EXPECT_EQ(data.OutstandingMedia(), 0u);
        EXPECT_EQ(data.mediumOwner.count, 1u) << "released exactly once per medium";
    }
}

// With one node left, the tail points at the head rather than at a node of the first selection.
TEST(SelectionCapture, SecondCallReplacesTheFirst)
{
    Handler handler;
    ASSERT_EQ(handler.Select({L"C:\\one", L"C:\\two"}), S_OK);
    ASSERT_EQ(handler.Select({L"C:\\three"}), S_OK);
    EXPECT_EQ(handler.Paths(), std::vector<std::wstring>{L"C:\\three"});
    EXPECT_EQ(handler.Object().Selection().tail, handler.Object().Selection().head.get());
}

// The shell's own data object for real files in one folder.
TEST(SelectionCapture, ShellDataObjectForRealFiles)
{
    // The shell's folder and data objects need COM on this thread; it is given back at the end.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::wstring folder = ScratchPath(L"nimbrel-capture");
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<std::wstring> paths = {folder + L"\\first.txt", folder + L"\\second file.txt", folder + L"\\third"};
    for (const auto& p : paths)
        CloseHandle(CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

    std::vector<PIDLIST_ABSOLUTE> absolute;
    for (const auto& p : paths) {
        PIDLIST_ABSOLUTE pidl = nullptr;
        ASSERT_EQ(SHParseDisplayName(p.c_str(), nullptr, &pidl, 0, nullptr), S_OK);
        absolute.push_back(pidl);
    }
    IShellFolder* parent = nullptr;
    PCUITEMID_CHILD child = nullptr;
    ASSERT_EQ(SHBindToParent(absolute[0], IID_IShellFolder, reinterpret_cast<void**>(&parent), &child), S_OK);
    std::vector<PCUITEMID_CHILD> children;
    // ILFindLastID points into each absolute PIDL, so those are freed only after the data object
    // built from these child IDs is released.
    for (PIDLIST_ABSOLUTE pidl : absolute)
        children.push_back(ILFindLastID(pidl));
    IDataObject* data = nullptr;
    ASSERT_EQ(parent->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()), children.data(), IID_IDataObject,
                                    nullptr, reinterpret_cast<void**>(&data)),
              S_OK);

    Handler handler;
    EXPECT_EQ(handler.init->Initialize(absolute[0], data, nullptr), S_OK);
    std::vector<std::wstring> got = handler.Paths();
    ASSERT_EQ(got.size(), paths.size());
    // The paths come back in the order selected, compared without regard to case.
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(_wcsicmp(got[i].c_str(), paths[i].c_str()), 0) << i;

    data->Release();
    parent->Release();
    for (PIDLIST_ABSOLUTE pidl : absolute)
        CoTaskMemFree(pidl);
    for (const auto& p : paths)
        DeleteFileW(p.c_str());
    RemoveDirectoryW(folder.c_str());
    CoUninitialize();
}

}  // namespace
