#include "Registration.h"

#include <oleauto.h>

#include "EraseContextMenu.h"
#include "ExplorerCommand.h"
#include "ModuleObject.h"
#include "ModuleServices.h"
#include "Owners.h"
#include "ProductGuids.h"
#include "Registrar.h"
#include "RegistryScript.h"
#include "resource.h"

namespace {

// The DLL's full path; false when it does not fit (a cut path would name another file).
bool ModulePath(wchar_t (&path)[MAX_PATH])
{
    DWORD length = GetModuleFileNameW(ModuleInstance(), path, MAX_PATH);
    return length > 0 && length < MAX_PATH;
}

// LoadTypeLib on the DLL, else on the same path with the extension ".tlb". The library is
// taken only from a load that succeeded: a failed one may leave anything in its out slot.
HRESULT LoadModuleTypeLib(wchar_t (&path)[MAX_PATH], UniqueCom<ITypeLib>& library)
{
    library.reset();
    if (!ModulePath(path))
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    ITypeLib* loaded = nullptr;
    HRESULT hr = LoadTypeLib(path, &loaded);
    if (SUCCEEDED(hr)) {
        library.reset(loaded);
        return hr;
    }
    wchar_t tlbPath[MAX_PATH];
    lstrcpyW(tlbPath, path);
    int end = lstrlenW(tlbPath);
    int dot = end;
    for (int i = end - 1; i >= 0; --i) {
        if (tlbPath[i] == L'.') {
            dot = i;
            break;
        }
    }
    static const wchar_t extension[] = L".tlb";
    if (dot + static_cast<int>(sizeof extension / sizeof extension[0]) > MAX_PATH)
        return hr;
    lstrcpyW(tlbPath + dot, extension);
    hr = LoadTypeLib(tlbPath, &loaded);
    if (SUCCEEDED(hr)) {
        library.reset(loaded);
        lstrcpyW(path, tlbPath);
    }
    return hr;
}

struct UnregisterCall {
    const TLIBATTR* attributes;
};

// Runs inside the module's activation context.
void CallUnRegisterTypeLib(void* argument)
{
    const TLIBATTR* a = static_cast<UnregisterCall*>(argument)->attributes;
    UniqueModule oleaut(LoadLibraryW(L"oleaut32.dll"));
    if (!oleaut)
        return;
    using UnRegisterFn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
    UnRegisterFn unregister = reinterpret_cast<UnRegisterFn>(
        reinterpret_cast<void*>(GetProcAddress(oleaut.get(), "UnRegisterTypeLib")));
    if (unregister)
        unregister(a->guid, a->wMajorVerNum, a->wMinorVerNum, a->lcid, a->syskind);
}

// Runs a part of a class's registry script with "Module" set to the DLL's path (short form
// where the volume has one, single quotes doubled), "CLSID" to the class id and "LIBID" to
// the type library's id.
HRESULT RunClassScript(REFCLSID clsid, WORD scriptId, bool registering, ScriptPart part)
{
    wchar_t fullPath[MAX_PATH];
    if (!ModulePath(fullPath))
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    wchar_t shortPath[MAX_PATH];
    DWORD shortLength = GetShortPathNameW(fullPath, shortPath, MAX_PATH);
    const wchar_t* path = ChooseModulePath(fullPath, shortPath, shortLength, MAX_PATH);
    // Every quote doubled at most doubles the length.
    wchar_t module[2 * MAX_PATH];
    if (!DoubleSingleQuotes(path, module, 2 * MAX_PATH))
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    // The braced upper-case form the keys have always had: 38 characters and the terminator.
    wchar_t classId[39];
    wchar_t libraryId[39];
    if (StringFromGUID2(clsid, classId, 39) == 0 ||
        StringFromGUID2(kEraseTypeLibraryId, libraryId, 39) == 0)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    const ScriptReplacement replacements[] = {
        {L"Module", module}, {L"CLSID", classId}, {L"LIBID", libraryId}};
    return RunRegistryScriptResource(fullPath, scriptId, replacements, ARRAYSIZE(replacements),
                                     registering, part);
}

// The handler entries: the Shared part of the context-menu class's script, which names the
// class in the shell's handler lists of all file-system objects, shortcuts and drives.
HRESULT UpdateMenuHandlerEntries(bool registering)
{
    return RunClassScript(CLSID_EraseContextMenu, kRegistryScriptId, registering, ScriptPart::Shared);
}

}  // namespace

HRESULT UpdateEraseContextMenuRegistry(bool registering)
{
    return RunClassScript(CLSID_EraseContextMenu, kRegistryScriptId, registering, ScriptPart::Class);
}

HRESULT UpdateEraseExplorerCommandRegistry(bool registering)
{
    return RunClassScript(CLSID_EraseExplorerCommand, kExplorerCommandScriptId, registering, ScriptPart::Class);
}

HRESULT RegisterModuleTypeLib()
{
    wchar_t path[MAX_PATH];
    UniqueCom<ITypeLib> library;
    HRESULT hr = LoadModuleTypeLib(path, library);
    if (FAILED(hr))
        return hr;
    // The help directory is the path cut after its last separator.
    wchar_t helpDir[MAX_PATH];
    lstrcpyW(helpDir, path);
    int cut = 0;
    for (int i = 0; helpDir[i]; ++i) {
        if (helpDir[i] == L'\\' || helpDir[i] == L'/' || helpDir[i] == L':')
            cut = i + 1;
    }
    helpDir[cut] = 0;
    return RegisterTypeLib(library.get(), path, helpDir);
}

void UnregisterModuleTypeLib()
{
    wchar_t path[MAX_PATH];
    UniqueCom<ITypeLib> library;
    if (FAILED(LoadModuleTypeLib(path, library)))
        return;
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library.get()->GetLibAttr(&attributes))) {
        UnregisterCall call = {attributes};
        CallInModuleContext(CallUnRegisterTypeLib, &call);
        library.get()->ReleaseTLibAttr(attributes);
    }
}

HRESULT RegisterServer(const ModuleObject& module)
{
    for (size_t i = 0; i < module.classCount; ++i) {
        HRESULT hr = module.classes[i].updateRegistry(true);
        if (FAILED(hr)) {
            // The failed class has taken back its own entries; the classes before it go too,
            // so that a failed registration leaves no class of the DLL half registered.
            while (i > 0)
                module.classes[--i].updateRegistry(false);
            return hr;
        }
    }
    HRESULT hr = RegisterModuleTypeLib();
    if (FAILED(hr))
        return hr;
    // Every entry is written even when an earlier one failed, and the class stays registered;
    // the first failure is reported as an HRESULT: a raw status such as 5 would read as
    // success to every caller.
    return UpdateMenuHandlerEntries(true);
}

HRESULT UnregisterServer(const ModuleObject& module)
{
    for (size_t i = 0; i < module.classCount; ++i)
        module.classes[i].updateRegistry(false);
    UnregisterModuleTypeLib();
    // Unlike the class's own entries, a handler entry that cannot be deleted is reported, and
    // one missing from the last list gives the plain status 2 (Registrar.h).
    return UpdateMenuHandlerEntries(false);
}
