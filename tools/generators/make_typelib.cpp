// Writes the type library ERASELib of Erase.dll through the system's type-library writer.
// Run at build time under Wine:  make_typelib <output.tlb> win32|win64
// The class's one interface is IUnknown taken from stdole2.tlb, so the library records an
// import of stdole2.tlb and defines no interface of its own.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>

#include "Owners.h"
#include "ProductGuids.h"

namespace {

bool Check(HRESULT hr, const char* step)
{
    if (SUCCEEDED(hr))
        return true;
    std::fprintf(stderr, "make_typelib: %s failed with 0x%08lx\n", step, static_cast<unsigned long>(hr));
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || (lstrcmpW(argv[2], L"win32") != 0 && lstrcmpW(argv[2], L"win64") != 0)) {
        std::fprintf(stderr, "usage: make_typelib <output.tlb> win32|win64\n");
        return 2;
    }
    SYSKIND kind = lstrcmpW(argv[2], L"win64") == 0 ? SYS_WIN64 : SYS_WIN32;
    DeleteFileW(argv[1]);

    UniqueCom<ITypeLib> stdole;
    if (!Check(LoadTypeLib(L"stdole2.tlb", stdole.put()), "loading stdole2.tlb"))
        return 1;
    UniqueCom<ITypeInfo> unknown;
    if (!Check(stdole.get()->GetTypeInfoOfGuid(IID_IUnknown, unknown.put()), "finding IUnknown"))
        return 1;

    UniqueCom<ICreateTypeLib2> libraryOwner;
    if (!Check(CreateTypeLib2(kind, argv[1], libraryOwner.put()), "CreateTypeLib2"))
        return 1;
    ICreateTypeLib2* const library = libraryOwner.get();
    if (!Check(library->SetName(const_cast<LPOLESTR>(L"ERASELib")), "SetName") ||
        !Check(library->SetGuid(kEraseTypeLibraryId), "SetGuid") ||
        !Check(library->SetVersion(1, 0), "SetVersion") ||
        !Check(library->SetLcid(0x0409), "SetLcid") ||
        !Check(library->SetDocString(const_cast<LPOLESTR>(L"Erase 1.0 Type Library")), "SetDocString"))
        return 1;

    UniqueCom<ICreateTypeInfo> coclassOwner;
    if (!Check(library->CreateTypeInfo(const_cast<LPOLESTR>(L"EraseContextMenu"), TKIND_COCLASS, coclassOwner.put()),
               "creating the class"))
        return 1;
    ICreateTypeInfo* const coclass = coclassOwner.get();
    HREFTYPE unknownRef = 0;
    if (!Check(coclass->SetGuid(kEraseContextMenuClassId), "class SetGuid") ||
        !Check(coclass->SetDocString(const_cast<LPOLESTR>(L"EraseContextMenu Class")), "class SetDocString") ||
        !Check(coclass->SetTypeFlags(TYPEFLAG_FCANCREATE), "class SetTypeFlags") ||
        !Check(coclass->AddRefTypeInfo(unknown.get(), &unknownRef), "referencing IUnknown") ||
        !Check(coclass->AddImplType(0, unknownRef), "AddImplType") ||
        !Check(coclass->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT), "SetImplTypeFlags"))
        return 1;
    // Done with the class: the library keeps what it was given and writes it when saved.
    coclassOwner.reset();
    if (!Check(library->SaveAllChanges(), "SaveAllChanges"))
        return 1;
    return 0;
}
