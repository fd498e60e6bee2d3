// Registration of the built Erase.dll by the system's own regsvr32 (and, where the exact
// return value matters, by calling the exports), read back from HKEY_CLASSES_ROOT.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EraseContextMenu.h"
#include "ModuleObject.h"
#include "Owners.h"
#include "ProductGuids.h"
#include "Registrar.h"
#include "Registration.h"
#include "TestPaths.h"

namespace {

// The handler's CLSID as registration writes it, compared against the data under the handler keys.
// kClassKey is the class key under HKCR.
const wchar_t kClsid[] = L"{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}";
const wchar_t kClassKey[] = L"CLSID\\{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}";
// The first context menu's command: a class of its own, named by no handler key.
const wchar_t kCommandClsid[] = L"{2EB439A5-4E77-410A-A30A-AEE2E6E0A0FC}";
const wchar_t kCommandClassKey[] = L"CLSID\\{2EB439A5-4E77-410A-A30A-AEE2E6E0A0FC}";
// Order matters. Tests expect the entry under [0] to be written and deleted first and the one
// under [2] last: a failure at [0] leaves [1] and [2] in place, and a missing entry at [2] decides
// what unregistering returns.
const wchar_t* const kHandlerParents[] = {
    L"AllFilesystemObjects\\shellex\\ContextMenuHandlers",
    L"lnkfile\\shellex\\ContextMenuHandlers",
    L"drive\\shellex\\ContextMenuHandlers",
};

#ifdef _WIN64
// kSysKind is the syskind the type library must carry. kOwnView is the WOW64 registry view
// matching this build's bitness and kOtherView the opposite one.
constexpr SYSKIND kSysKind = SYS_WIN64;
constexpr REGSAM kOwnView = KEY_WOW64_64KEY, kOtherView = KEY_WOW64_32KEY;
#else
constexpr SYSKIND kSysKind = SYS_WIN32;
constexpr REGSAM kOwnView = KEY_WOW64_32KEY, kOtherView = KEY_WOW64_64KEY;
#endif

std::wstring ErasePath()
{
    return BinaryPath(L"Erase.dll");
}

// The 8.3 form when GetShortPathNameW succeeds and fits in MAX_PATH, otherwise the path unchanged.
// Tests expect InprocServer32 to hold this form.
std::wstring ShortPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH];
    DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer) : path;
}

// view adds a WOW64 flag to pick a registry view; 0 uses the process's own. root lets the same
// check run under HKEY_LOCAL_MACHINE.
bool KeyExists(const std::wstring& path, REGSAM view = 0, HKEY root = HKEY_CLASSES_ROOT)
{
    UniqueRegKey key;
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.put()) == ERROR_SUCCESS;
}

// The string, or "<missing>"; bytes receives the stored size.
std::wstring ReadString(const std::wstring& path, const wchar_t* name = nullptr, DWORD* bytes = nullptr)
{
    wchar_t data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    // Any type is read, and RRF_NOEXPAND leaves REG_EXPAND_SZ data unexpanded. A value of another
    // type then shows up as <not REG_SZ> instead of matching.
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) !=
        ERROR_SUCCESS)
        return L"<missing>";
    // bytes is set only after a successful read, to the stored size including the terminator.
    // Callers start it at 0.
    if (bytes)
        *bytes = size;
    if (type != REG_SZ)
        return L"<not REG_SZ>";
    return std::wstring(data);
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The sorted names that enumerate(key, index, buffer, length) gives for the key at path.
template <class Enumerate>
std::vector<std::wstring> EnumeratedNames(const std::wstring& path, Enumerate enumerate)
{
    std::vector<std::wstring> names;
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return names;
    // The buffer and length are fresh on each pass because the enumerate call rewrites length.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (enumerate(key.get(), i, name, &length) != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    // Sorted, so expected lists can be written in alphabetical order whatever order enumeration
    // gives.
    return Sorted(names);
}

std::vector<std::wstring> SubkeyNames(const std::wstring& path)
{
    return EnumeratedNames(path, [](HKEY key, DWORD i, wchar_t* name, DWORD* length) {
        return RegEnumKeyExW(key, i, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

// The default value enumerates with the empty name, which tests expect as L"".
std::vector<std::wstring> ValueNames(const std::wstring& path)
{
    return EnumeratedNames(path, [](HKEY key, DWORD i, wchar_t* name, DWORD* length) {
        return RegEnumValueW(key, i, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

// On failure the message names the path that could not be created.
void CreateKey(const std::wstring& path, DWORD options = REG_OPTION_NON_VOLATILE)
{
    UniqueRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS)
        << "creating " << ::testing::PrintToString(path);
}

// Runs a program, waits for it, and returns its exit code; output receives what it wrote.
DWORD RunProgram(const std::wstring& commandLine, std::string* output = nullptr)
{
    wchar_t tempDir[MAX_PATH], tempFile[MAX_PATH];
    GetTempPathW(MAX_PATH, tempDir);
    // With 0 as the unique number, GetTempFileNameW creates an empty file with the prefix nob and
    // returns its name.
    GetTempFileNameW(tempDir, L"nob", 0, tempFile);
    // Inheritable, so the child started with bInheritHandles TRUE can write to the file.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(tempFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // STARTF_USESTDHANDLES makes the child use these handles. Output and errors both go to the
    // file, so output holds both.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command-line buffer, so a modifiable copy is passed.
    std::wstring line = commandLine;
    // Stays 0xFFFFFFFF, which is nonzero, when the process cannot be started.
    DWORD code = 0xFFFFFFFF;
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                       &process)) {
        // Waits at most 120000 ms. A child still running then has its exit code reported as
        // STILL_ACTIVE.
        WaitForSingleObject(process.hProcess, 120000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // The write handle is closed before the file is read back. The file is deleted whether or not
    // output was wanted.
    CloseHandle(out);
    if (output) {
        output->clear();
        HANDLE in = CreateFileW(tempFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
        char buffer[4096];
        DWORD got = 0;
        // Reads 4096-byte chunks until ReadFile reports 0 bytes at end of file.
        while (in != INVALID_HANDLE_VALUE && ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0)
            output->append(buffer, got);
        if (in != INVALID_HANDLE_VALUE)
            CloseHandle(in);
    }
    DeleteFileW(tempFile);
    return code;
}

// The full path into the system directory makes sure the system's own program runs, not one found
// on the search path.
std::wstring SystemProgram(const wchar_t* name)
{
    wchar_t dir[MAX_PATH];
    GetSystemDirectoryW(dir, MAX_PATH);
    return std::wstring(dir) + L"\\" + name;
}

DWORD Regsvr32(const std::wstring& options, const std::wstring& dll, std::string* output = nullptr)
{
    // For example Regsvr32(L"/s /u", dll) runs "<system dir>\regsvr32.exe" /s /u "<dll>". The
    // tests read exit code 0 as success.
    return RunProgram(L"\"" + SystemProgram(L"regsvr32.exe") + L"\" " + options + L" \"" + dll + L"\"", output);
}

// Calls one of the DLL's exports in this process, for its exact return value.
HRESULT CallExport(const char* name, const std::wstring& dll = ErasePath())
{
    HMODULE module = LoadLibraryW(dll.c_str());
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    // The export is called with the no-argument, HRESULT-returning signature. A missing export
    // gives E_NOTIMPL, and a DLL that fails to load gives its Win32 error.
    auto proc = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    HRESULT hr = proc ? proc() : E_NOTIMPL;
    FreeLibrary(module);
    return hr;
}

bool TypeLibRegistered()
{
    ITypeLib* library = nullptr;
    // Version 1.0 under LCID 0x0409, US English. Used to see whether registering or unregistering
    // reached the type library.
    if (FAILED(LoadRegTypeLib(kEraseTypeLibraryId, 1, 0, 0x0409, &library)))
        return false;
    library->Release();
    return true;
}

// Cleaning both before and after keeps one test's registration from showing up in another.
class Registration : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }

    // Leaves the class unregistered and removes every key a test made.
    static void Clean()
    {
        // The export unregisters first. The keys are then deleted by name in case any are still
        // left.
        CallExport("DllUnregisterServer");
        for (const wchar_t* parent : kHandlerParents)
            DeleteKeyTree(HKEY_CLASSES_ROOT, (std::wstring(parent) + L"\\Erase").c_str());
        DeleteKeyTree(HKEY_CLASSES_ROOT, L"Erase.EraseContextMenu");
        DeleteKeyTree(HKEY_CLASSES_ROOT, L"Erase.EraseContextMenu.1");
        DeleteKeyTree(HKEY_CLASSES_ROOT, kClassKey);
        DeleteKeyTree(HKEY_CLASSES_ROOT, kCommandClassKey);
        // Handler parents left empty by a test (some were made volatile) go too.
        for (const wchar_t* parent : kHandlerParents) {
            // Only empty parents are deleted, so parents holding other programs' handlers are
            // kept.
            if (KeyExists(parent) && SubkeyNames(parent).empty())
                DeleteKeyTree(HKEY_CLASSES_ROOT, parent);
        }
    }

    static void ExpectNoClassEntries()
    {
        EXPECT_FALSE(KeyExists(L"Erase.EraseContextMenu.1"));
        EXPECT_FALSE(KeyExists(kClassKey));
        EXPECT_FALSE(KeyExists(kCommandClassKey));
        EXPECT_TRUE(KeyExists(L"CLSID"));
    }
};

TEST_F(Registration, Regsvr32WritesBothTablesAndTheTypeLibrary)
{
    // /s keeps regsvr32 from showing its message boxes.
    ASSERT_EQ(Regsvr32(L"/s", ErasePath()), 0u);

    // Key, value name (null for the default value) and the expected data.
    const struct {
        const wchar_t* key;
        const wchar_t* name;
        std::wstring data;
    } entries[] = {
        {L"Erase.EraseContextMenu.1", nullptr, L"EraseContextMenu Class"},
        {L"Erase.EraseContextMenu.1\\CLSID", nullptr, kClsid},
        {L"Erase.EraseContextMenu", nullptr, L"EraseContextMenu Class"},
        {L"Erase.EraseContextMenu\\CLSID", nullptr, kClsid},
        {L"Erase.EraseContextMenu\\CurVer", nullptr, L"Erase.EraseContextMenu.1"},
        {kClassKey, nullptr, L"EraseContextMenu Class"},
        {L"CLSID\\{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}\\ProgID", nullptr, L"Erase.EraseContextMenu.1"},
        {L"CLSID\\{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}\\VersionIndependentProgID", nullptr,
         L"Erase.EraseContextMenu"},
        {L"CLSID\\{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}\\InprocServer32", nullptr, ShortPath(ErasePath())},
        {L"CLSID\\{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {L"CLSID\\{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}\\TypeLib", nullptr,
         L"{5E0B29A4-7C1D-4E62-8F3A-D41B6C9E2F70}"},
        {L"AllFilesystemObjects\\shellex\\ContextMenuHandlers\\Erase", nullptr, kClsid},
        {L"lnkfile\\shellex\\ContextMenuHandlers\\Erase", nullptr, kClsid},
        {L"drive\\shellex\\ContextMenuHandlers\\Erase", nullptr, kClsid},
    };
    for (const auto& e : entries) {
        DWORD bytes = 0;
        EXPECT_EQ(ReadString(e.key, e.name, &bytes), e.data) << ::testing::PrintToString(std::wstring(e.key));
        // "EraseContextMenu Class" has 22 characters, so 23 wchar_t, 46 bytes, are expected.
        EXPECT_EQ(bytes, (e.data.size() + 1) * sizeof(wchar_t)) << "the terminator is stored";
    }
    // Exactly these keys and values.
    using Names = std::vector<std::wstring>;
    // Exact subkey and value lists, so a key or value the script does not name fails the test.
    EXPECT_EQ(SubkeyNames(L"Erase.EraseContextMenu.1"), Names{L"CLSID"});
    EXPECT_EQ(SubkeyNames(L"Erase.EraseContextMenu"), (Names{L"CLSID", L"CurVer"}));
    EXPECT_EQ(SubkeyNames(kClassKey), (Names{L"InprocServer32", L"ProgID", L"TypeLib", L"VersionIndependentProgID"}));
    EXPECT_EQ(ValueNames(kClassKey), Names{L""});
    EXPECT_EQ(ValueNames(std::wstring(kClassKey) + L"\\InprocServer32"), (Names{L"", L"ThreadingModel"}));
    for (const wchar_t* parent : kHandlerParents) {
        std::wstring handler = std::wstring(parent) + L"\\Erase";
        EXPECT_EQ(SubkeyNames(handler), Names{});
        EXPECT_EQ(ValueNames(handler), Names{L""});
    }

    // The class lives in this build's registry view only.
    EXPECT_TRUE(KeyExists(std::wstring(L"Software\\Classes\\") + kClassKey, kOwnView, HKEY_LOCAL_MACHINE));
    EXPECT_FALSE(KeyExists(std::wstring(L"Software\\Classes\\") + kClassKey, kOtherView, HKEY_LOCAL_MACHINE));
}

// The first menu's command is registered as a class beside the handler, in-process and
// apartment-threaded as the handler is; a package manifest declares it to Windows 11, so no
// context-menu handler key names it.
TEST_F(Registration, Regsvr32RegistersTheFirstMenuCommandBesideTheHandlerAndUnregisterRemovesIt)
{
    ASSERT_EQ(Regsvr32(L"/s", ErasePath()), 0u);
    const std::wstring server = std::wstring(kCommandClassKey) + L"\\InprocServer32";
    EXPECT_EQ(ReadString(kCommandClassKey), L"EraseExplorerCommand Class");
    EXPECT_EQ(ReadString(server), ShortPath(ErasePath()));
    EXPECT_EQ(ReadString(server, L"ThreadingModel"), L"Apartment");
    using Names = std::vector<std::wstring>;
    EXPECT_EQ(SubkeyNames(kCommandClassKey), Names{L"InprocServer32"});
    EXPECT_EQ(ValueNames(kCommandClassKey), Names{L""});
    EXPECT_EQ(ValueNames(server), (Names{L"", L"ThreadingModel"}));
    EXPECT_TRUE(KeyExists(std::wstring(L"Software\\Classes\\") + kCommandClassKey, kOwnView, HKEY_LOCAL_MACHINE));
    EXPECT_FALSE(KeyExists(std::wstring(L"Software\\Classes\\") + kCommandClassKey, kOtherView, HKEY_LOCAL_MACHINE));

    // The three lists the DLL writes, plus other common handler lists. No entry in any of them may
    // be named by the command's CLSID or hold it as its default value.
    const wchar_t* const handlerParents[] = {
        kHandlerParents[0], kHandlerParents[1], kHandlerParents[2],
        L"*\\shellex\\ContextMenuHandlers", L"Directory\\shellex\\ContextMenuHandlers",
        L"Directory\\Background\\shellex\\ContextMenuHandlers", L"Folder\\shellex\\ContextMenuHandlers",
    };
    for (const wchar_t* parent : handlerParents) {
        for (const std::wstring& name : SubkeyNames(parent)) {
            const std::wstring handler = std::wstring(parent) + L"\\" + name;
            EXPECT_NE(ReadString(handler), kCommandClsid) << ::testing::PrintToString(handler);
            EXPECT_NE(name, kCommandClsid) << ::testing::PrintToString(handler);
        }
    }

    std::string output;
    // The captured output shows what regsvr32 reported if it fails.
    EXPECT_EQ(Regsvr32(L"/u", ErasePath(), &output), 0u) << output;
    ExpectNoClassEntries();
}

TEST_F(Registration, TypeLibraryLoadsFromTheRegistryWithTheClassAndNoInterfaceOfItsOwn)
{
    ASSERT_EQ(Regsvr32(L"/s", ErasePath()), 0u);
    ITypeLib* library = nullptr;
    // LCID 0x0409 must match the lcid the library reports below.
    ASSERT_EQ(LoadRegTypeLib(kEraseTypeLibraryId, 1, 0, 0x0409, &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, kEraseTypeLibraryId));
    EXPECT_EQ(attributes->lcid, 0x0409u);
    EXPECT_EQ(attributes->syskind, kSysKind);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    library->ReleaseTLibAttr(attributes);

    BSTR name = nullptr, doc = nullptr, helpFile = nullptr;
    // Index -1 asks for the documentation of the library itself rather than of one of its types.
    ASSERT_EQ(library->GetDocumentation(-1, &name, &doc, nullptr, &helpFile), S_OK);
    EXPECT_EQ(std::wstring(name), L"ERASELib");
    EXPECT_EQ(std::wstring(doc), L"Erase 1.0 Type Library");
    EXPECT_EQ(helpFile, nullptr);
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(helpFile);

    // One type info, the coclass. The interface it implements lives in another library, as checked
    // below.
    EXPECT_EQ(library->GetTypeInfoCount(), 1u) << "the class only";
    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_EraseContextMenu, &coclass), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->typekind, TKIND_COCLASS);
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FCANCREATE);
    // One implemented type, flagged as default. GetRefTypeInfo follows it into stdole, where it is
    // IUnknown.
    EXPECT_EQ(type->cImplTypes, 1);
    coclass->ReleaseTypeAttr(type);
    ASSERT_EQ(coclass->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), L"EraseContextMenu");
    EXPECT_EQ(std::wstring(doc), L"EraseContextMenu Class");
    SysFreeString(name);
    SysFreeString(doc);

    INT implFlags = 0;
    EXPECT_EQ(coclass->GetImplTypeFlags(0, &implFlags), S_OK);
    EXPECT_TRUE(implFlags & IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE ref = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
    ITypeInfo* unknown = nullptr;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &unknown), S_OK);
    ITypeLib* owner = nullptr;
    UINT index = 0;
    ASSERT_EQ(unknown->GetContainingTypeLib(&owner, &index), S_OK);
    ASSERT_EQ(owner->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_StdOle)) << "IUnknown comes from stdole2.tlb";
    owner->ReleaseTLibAttr(attributes);
    ASSERT_EQ(unknown->GetTypeAttr(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->guid, IID_IUnknown));
    unknown->ReleaseTypeAttr(type);
    owner->Release();
    unknown->Release();
    coclass->Release();
    library->Release();
}

TEST_F(Registration, RegisteringAgainRemovesAForeignSubkeyOfTheClassKey)
{
    ASSERT_EQ(Regsvr32(L"/s", ErasePath()), 0u);
    // A foreign key two levels deep under the class key. Registering again must clear it and leave
    // only the four keys the script names.
    CreateKey(std::wstring(kClassKey) + L"\\Foreign\\Deeper");
    ASSERT_EQ(Regsvr32(L"/s", ErasePath()), 0u);
    EXPECT_EQ(SubkeyNames(kClassKey),
              (std::vector<std::wstring>{L"InprocServer32", L"ProgID", L"TypeLib", L"VersionIndependentProgID"}));
    EXPECT_EQ(ReadString(std::wstring(kClassKey) + L"\\InprocServer32"), ShortPath(ErasePath()));
}

TEST_F(Registration, UnregisterLeavesTheSharedKeysAndForeignSubkeys)
{
    ASSERT_EQ(Regsvr32(L"/s", ErasePath()), 0u);
    CreateKey(L"Erase.EraseContextMenu\\Foreign");
    {
        UniqueRegKey key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kHandlerParents[2], 0, KEY_ALL_ACCESS, key.put()), ERROR_SUCCESS);
        const wchar_t data[] = L"kept";
        // A named value on the drive list. It must survive unregistering, and it is removed at the
        // end so the list key is left as it was found.
        RegSetValueExW(key.get(), L"Probe", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data);
    }
    std::string output;
    EXPECT_EQ(Regsvr32(L"/u", ErasePath(), &output), 0u) << output;

    ExpectNoClassEntries();
    EXPECT_TRUE(KeyExists(L"Erase.EraseContextMenu"));
    // The version-independent ProgID stays because of its foreign subkey, and only that subkey
    // remains under it.
    EXPECT_EQ(SubkeyNames(L"Erase.EraseContextMenu"), std::vector<std::wstring>{L"Foreign"});
    for (const wchar_t* parent : kHandlerParents) {
        EXPECT_TRUE(KeyExists(parent)) << ::testing::PrintToString(std::wstring(parent));
        EXPECT_FALSE(KeyExists(std::wstring(parent) + L"\\Erase"));
    }
    EXPECT_EQ(ReadString(kHandlerParents[2], L"Probe"), L"kept");
    EXPECT_FALSE(TypeLibRegistered());
    RegDeleteKeyValueW(HKEY_CLASSES_ROOT, kHandlerParents[2], L"Probe");
}

// A key with its values and subkeys, kept aside while a test needs the key gone.
struct SavedKey {
    // One value's name, registry type and raw bytes, restored exactly as read.
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::wstring name;
    std::vector<Value> values;
    std::vector<SavedKey> subkeys;
};

// Copies the key at name under parent, with all its values and, recursively, all its subkeys, into
// saved. Returns false when the key cannot be opened for reading.
bool SaveKey(HKEY parent, const std::wstring& name, SavedKey& saved)
{
    UniqueRegKey key;
    if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    saved.name = name;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameLength = 256, type = 0, bytes = 0;
        // The first call passes no buffer and only learns the data size in bytes. The second, with
        // a buffer of that size, reads the data.
        if (RegEnumValueW(key.get(), i, valueName, &nameLength, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
            break;
        SavedKey::Value value{valueName, type, std::vector<BYTE>(bytes)};
        // Reset because the first call rewrote nameLength with the length of the name.
        nameLength = 256;
        RegEnumValueW(key.get(), i, valueName, &nameLength, nullptr, &type, value.data.data(), &bytes);
        saved.values.push_back(value);
    }
    for (DWORD i = 0;; ++i) {
        wchar_t child[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key.get(), i, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        saved.subkeys.emplace_back();
        // The child's name is relative to the key already open, so each level opens only its own
        // children.
        SaveKey(key.get(), child, saved.subkeys.back());
    }
    return true;
}

// Recreates the key with default options, writes every saved value with its type and bytes, then
// restores the subkeys recursively. A key that cannot be created is skipped along with everything
// below it.
void RestoreKey(HKEY parent, const SavedKey& saved)
{
    UniqueRegKey key;
    if (RegCreateKeyExW(parent, saved.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
        return;
    for (const auto& value : saved.values)
        RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.data.data(),
                       static_cast<DWORD>(value.data.size()));
    for (const auto& sub : saved.subkeys)
        RestoreKey(key.get(), sub);
}

TEST_F(Registration, UnregisterReturnsTheLastDeletionOrSOk)
{
    // Wine's own shortcut handler lives under one of the handler keys: set it aside.
    std::vector<SavedKey> saved;
    // Each existing parent is saved and then deleted, so the first unregistration finds no handler
    // lists at all.
    for (const wchar_t* parent : kHandlerParents) {
        SavedKey key;
        if (SaveKey(HKEY_CLASSES_ROOT, parent, key)) {
            saved.push_back(key);
            DeleteKeyTree(HKEY_CLASSES_ROOT, parent);
        }
    }
    // The destructor runs when the test leaves, including after a failed ASSERT. It deletes the
    // lists the test made and puts the saved ones back.
    struct Restore {
        std::vector<SavedKey>& keys;
        ~Restore()
        {
            for (const wchar_t* parent : kHandlerParents)
                DeleteKeyTree(HKEY_CLASSES_ROOT, parent);
            for (const SavedKey& key : keys)
                RestoreKey(HKEY_CLASSES_ROOT, key);
        }
    } restore{saved};

    EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK) << "nothing registered, no handler keys";

    // The drive key without an "Erase" key: the last deletion found nothing.
    CreateKey(kHandlerParents[2]);
    // The plain 2 is not negative, so SUCCEEDED() holds for it even though the deletion found
    // nothing.
    EXPECT_EQ(CallExport("DllUnregisterServer"), static_cast<HRESULT>(ERROR_FILE_NOT_FOUND));
    std::string output;
    // regsvr32 exits with 0 for that result.
    EXPECT_EQ(Regsvr32(L"/u", ErasePath(), &output), 0u) << "2 reads as success: " << output;

    // Registered: every deletion works.
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);
}

TEST_F(Registration, HandlerKeyThatCannotBeDeletedStopsUnregistrationWithAFailure)
{
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    // The foreign subkey keeps the first Erase entry from being deleted.
    CreateKey(std::wstring(kHandlerParents[0]) + L"\\Erase\\Foreign");
    HRESULT hr = CallExport("DllUnregisterServer");
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_WIN32) << std::hex << hr;
    // The class entries are gone before the handler entries are reached.
    ExpectNoClassEntries();
    EXPECT_TRUE(KeyExists(std::wstring(kHandlerParents[1]) + L"\\Erase")) << "the entries behind it stay";
    EXPECT_TRUE(KeyExists(std::wstring(kHandlerParents[2]) + L"\\Erase"));
    std::string output;
    // regsvr32 exits nonzero for the same failure.
    EXPECT_NE(Regsvr32(L"/u", ErasePath(), &output), 0u) << output;
    // The blocked Erase entry is deleted here, because the fixture's cleanup would meet the same
    // foreign subkey.
    DeleteKeyTree(HKEY_CLASSES_ROOT, (std::wstring(kHandlerParents[0]) + L"\\Erase").c_str());
}

TEST_F(Registration, HandlerEntryThatCannotBeWrittenFailsRegistration)
{
    // A volatile key takes no lasting subkeys, so the first handler entry cannot be written.
    CreateKey(L"AllFilesystemObjects\\shellex");
    // The list key is deleted so it can be made again as volatile below an ordinary shellex key.
    DeleteKeyTree(HKEY_CLASSES_ROOT, kHandlerParents[0]);
    CreateKey(kHandlerParents[0], REG_OPTION_VOLATILE);
    EXPECT_EQ(CallExport("DllRegisterServer"), HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE));
    EXPECT_EQ(ReadString(std::wstring(kHandlerParents[1]) + L"\\Erase"), kClsid) << "later entries are written";
    EXPECT_EQ(ReadString(std::wstring(kHandlerParents[2]) + L"\\Erase"), kClsid);

    std::string output;
    // Without /s, regsvr32's report of the failure is expected in the captured output.
    EXPECT_NE(Regsvr32(L"", ErasePath(), &output), 0u) << output;
    EXPECT_NE(output.find("Failed"), std::string::npos) << "regsvr32 says: " << output;
    DeleteKeyTree(HKEY_CLASSES_ROOT, kHandlerParents[0]);
}

TEST_F(Registration, ClassEntriesThatCannotBeWrittenAreTakenBackAndNothingElseIsRegistered)
{
    // A volatile version-independent ProgID refuses its lasting subkeys. The versioned ProgID
    // written before it is taken back, and the command class, type library and handler entries are
    // never written.
    CreateKey(L"Erase.EraseContextMenu", REG_OPTION_VOLATILE);
    EXPECT_EQ(CallExport("DllRegisterServer"), HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE));
    EXPECT_FALSE(KeyExists(L"Erase.EraseContextMenu.1")) << "written before the failure, then taken back";
    EXPECT_FALSE(KeyExists(kCommandClassKey));
    EXPECT_FALSE(TypeLibRegistered());
    for (const wchar_t* parent : kHandlerParents)
        EXPECT_FALSE(KeyExists(std::wstring(parent) + L"\\Erase"));
    // Taking back the entries removed the (empty) blocking key too: block once more.
    CreateKey(L"Erase.EraseContextMenu", REG_OPTION_VOLATILE);
    std::string output;
    EXPECT_NE(Regsvr32(L"/s", ErasePath(), &output), 0u) << output;
    DeleteKeyTree(HKEY_CLASSES_ROOT, L"Erase.EraseContextMenu");
}

TEST_F(Registration, QuoteInTheDllPathIsStoredUnchanged)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A directory whose name holds a single quote, the character that quoted strings in the
    // registry script give special meaning to.
    std::wstring dir = std::wstring(temp) + L"it's";
    std::wstring copy = dir + L"\\Erase.dll";
    CreateDirectoryW(dir.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(ErasePath().c_str(), copy.c_str(), FALSE)) << GetLastError();

    EXPECT_EQ(Regsvr32(L"/s", copy), 0u);
    std::wstring stored = ReadString(std::wstring(kClassKey) + L"\\InprocServer32");
    EXPECT_EQ(stored, ShortPath(copy));
    // The stored path keeps its single quote, so substituting the module path neither doubles nor
    // drops it.
    EXPECT_NE(stored.find(L'\''), std::wstring::npos) << ::testing::PrintToString(stored);
    // /s /u unregisters without message boxes.
    EXPECT_EQ(Regsvr32(L"/s /u", copy), 0u);
    ExpectNoClassEntries();
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(dir.c_str());
}

TEST_F(Registration, ClientCreatesTheHandlerThroughTheRegistry)
{
    // The DLL must not be loaded yet, so its presence afterwards shows that COM loaded it through
    // the registry.
    ASSERT_EQ(GetModuleHandleW(L"Erase.dll"), nullptr);
    ASSERT_EQ(Regsvr32(L"/s", ErasePath()), 0u);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IUnknown* object = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_EraseContextMenu, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&object));
    // The system found the DLL through InprocServer32 and loaded it, whatever came next.
    EXPECT_NE(GetModuleHandleW(L"Erase.dll"), nullptr);
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr)) {
        CoUninitialize();
        return;
    }
    IContextMenu* menu = nullptr;
    IShellExtInit* init = nullptr;
    // The two interfaces the shell asks a context-menu handler for.
    EXPECT_EQ(object->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
    EXPECT_EQ(object->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
    if (menu)
        menu->Release();
    if (init)
        init->Release();
    object->Release();
    CoUninitialize();
}

}  // namespace

namespace {

TEST(RegistrationResources, ScriptAndTypeLibraryAreUsEnglishResources)
{
    // Loaded as a data file only, so no code in the DLL runs. Resources are looked up in US
    // English.
    HMODULE dll = LoadLibraryExW(ErasePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll, nullptr);
    constexpr WORD kUsEnglish = 0x0409;
    // Script resource 101 of type REGISTRY. Its bytes are read as narrow text, must begin with
    // HKCR and must hold the quoted '%MODULE%' replacement.
    HRSRC script = FindResourceExW(dll, L"REGISTRY", MAKEINTRESOURCEW(101), kUsEnglish);
    ASSERT_NE(script, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(dll, script)));
    std::string body(text, SizeofResource(dll, script));
    EXPECT_EQ(body.compare(0, 4, "HKCR"), 0) << body;
    EXPECT_NE(body.find("'%MODULE%'"), std::string::npos);
    HRSRC typeLib = FindResourceExW(dll, L"TYPELIB", MAKEINTRESOURCEW(1), kUsEnglish);
    ASSERT_NE(typeLib, nullptr);
    // The type library resource must begin with the four bytes MSFT.
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(dll, typeLib))), 4), "MSFT");
    FreeLibrary(dll);
}

}  // namespace

namespace {

// Records, in order, each run of the class scripts below, so the test can check the sequence
// RegisterServer produced.
std::vector<std::string> g_scriptRuns;

// Class script that always succeeds and records which way it ran.
HRESULT FirstClassScript(bool registering)
{
    g_scriptRuns.push_back(registering ? "first registered" : "first unregistered");
    return S_OK;
}

// Its own registration takes back what it wrote (the registrar does), then fails.
HRESULT SecondClassScriptFails(bool registering)
{
    g_scriptRuns.push_back(registering ? "second registering failed" : "second unregistered");
    return registering ? E_ACCESSDENIED : S_OK;
}

// With two classes in the DLL, a failure of the second must not leave the first registered
// on its own: a setup program that is told the registration failed leaves no half of it.
TEST(RegisterServerOverAClassTable, AClassThatCannotBeRegisteredTakesTheEarlierOnesBack)
{
    // Two CLSIDs that differ only in their last byte, one for each table entry.
    constexpr CLSID kFirst = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
    constexpr CLSID kSecond = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
    // Table order is the order RegisterServer registers the classes in.
    ClassEntry table[] = {
        {&kFirst, FirstClassScript, CreateClassFactory, nullptr, nullptr},
        {&kSecond, SecondClassScriptFails, CreateClassFactory, nullptr, nullptr},
    };
    ModuleObject module = {};
    InitModuleObject(module, table, ARRAYSIZE(table));
    g_scriptRuns.clear();
    // The second class's failure is returned. The log shows the first class unregistered after it,
    // and no unregistering call for the second.
    EXPECT_EQ(RegisterServer(module), E_ACCESSDENIED);
    EXPECT_EQ(g_scriptRuns, (std::vector<std::string>{"first registered", "second registering failed",
                                                      "first unregistered"}));
    // Releases what InitModuleObject set up for the table.
    TermModuleObject(module);
}

}  // namespace
