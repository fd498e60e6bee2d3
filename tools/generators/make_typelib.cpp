// Writes the type library ERASELib of Erase.dll through the system's type-library writer.
// Run at build time under Wine:  make_typelib <output.tlb> win32|win64
// The class's one interface is IUnknown taken from stdole2.tlb, so the library records an
// import of stdole2.tlb and defines no interface of its own.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>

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

    ITypeLib* stdole = nullptr;
    if (!Check(LoadTypeLib(L"stdole2.tlb", &stdole), "loading stdole2.tlb"))
        return 1;
    ITypeInfo* unknown = nullptr;
    if (!Check(stdole->GetTypeInfoOfGuid(IID_IUnknown, &unknown), "finding IUnknown"))
        return 1;

    ICreateTypeLib2* library = nullptr;
    if (!Check(CreateTypeLib2(kind, argv[1], &library), "CreateTypeLib2"))
        return 1;
    if (!Check(library->SetName(const_cast<LPOLESTR>(L"ERASELib")), "SetName") ||
        !Check(library->SetGuid(kEraseTypeLibraryId), "SetGuid") ||
        !Check(library->SetVersion(1, 0), "SetVersion") ||
        !Check(library->SetLcid(0x0409), "SetLcid") ||
        !Check(library->SetDocString(const_cast<LPOLESTR>(L"Erase 1.0 Type Library")), "SetDocString"))
        return 1;

    ICreateTypeInfo* coclass = nullptr;
    if (!Check(library->CreateTypeInfo(const_cast<LPOLESTR>(L"EraseContextMenu"), TKIND_COCLASS, &coclass),
               "creating the class"))
        return 1;
    HREFTYPE unknownRef = 0;
    if (!Check(coclass->SetGuid(kEraseContextMenuClassId), "class SetGuid") ||
        !Check(coclass->SetDocString(const_cast<LPOLESTR>(L"EraseContextMenu Class")), "class SetDocString") ||
        !Check(coclass->SetTypeFlags(TYPEFLAG_FCANCREATE), "class SetTypeFlags") ||
        !Check(coclass->AddRefTypeInfo(unknown, &unknownRef), "referencing IUnknown") ||
        !Check(coclass->AddImplType(0, unknownRef), "AddImplType") ||
        !Check(coclass->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT), "SetImplTypeFlags"))
        return 1;
    coclass->Release();
    if (!Check(library->SaveAllChanges(), "SaveAllChanges"))
        return 1;
    library->Release();
    unknown->Release();
    stdole->Release();
    return 0;
}
