// The registrar on a scratch key under HKCU: the script's root HKCR stands for the scratch
// key, so the same code that registers the class is exercised without touching HKCR.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Owners.h"
#include "Registrar.h"

namespace {

// Scratch key under HKEY_CURRENT_USER that every fixture test writes into. SetUp and TearDown
// delete it whole, so no test sees the keys of another.
const wchar_t kScratch[] = L"Software\\NimbrelObliva-RegistrarTest";

// Root resolver handed to RunRegistryScriptText. The name HKCR, compared without regard to case,
// maps to the handle passed as context, which Run sets to the scratch key. Any other root name
// gives null, and UnknownRootFailsRegistration expects that to fail the run.
HKEY ScratchRoot(const wchar_t* name, void* context)
{
    return lstrcmpiW(name, L"HKCR") == 0 ? static_cast<HKEY>(context) : nullptr;
}

// Each test starts with an empty scratch key open in root, and every helper resolves its path
// relative to that handle.
class RegistrarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deleting first clears whatever an aborted earlier run left behind, so RegCreateKeyExW
        // always creates a fresh, empty key.
        DeleteKeyTree(HKEY_CURRENT_USER, kScratch);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, root.put(),
                                  nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // root is closed first, so no handle into the tree is still open when the tree is deleted.
        root.reset();
        DeleteKeyTree(HKEY_CURRENT_USER, kScratch);
    }

    // Runs script with one replacement, Module, set to module, against the scratch key. With the
    // defaults, '%MODULE%' in kScript becomes C:\x\Erase.dll. part selects whether the class keys
    // or the keys marked Shared are run.
    HRESULT Run(const std::wstring& script, bool registering, const wchar_t* module = L"C:\\x\\Erase.dll",
                ScriptPart part = ScriptPart::Class)
    {
        const ScriptReplacement replacements[] = {{L"Module", module}};
        return RunRegistryScriptText(script.c_str(), script.size(), replacements, 1, registering, part,
                                     ScratchRoot, root.get());
    }

    HRESULT RunShared(const std::wstring& script, bool registering)
    {
        return Run(script, registering, L"C:\\x\\Erase.dll", ScriptPart::Shared);
    }

    // True when the path opens for reading under the scratch key. An empty path opens root itself.
    bool Exists(const std::wstring& path)
    {
        UniqueRegKey key;
        return RegOpenKeyExW(root.get(), path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }

    // The string value, or "<missing>".
    std::wstring Value(const std::wstring& path, const wchar_t* name = nullptr)
    {
        wchar_t data[512];
        DWORD bytes = sizeof data;
        DWORD type = 0;
        // A missing key and a missing value both return here, so tests use <missing> for either. A
        // null name reads the key's default value.
        if (RegGetValueW(root.get(), path.c_str(), name, RRF_RT_ANY, &type, data, &bytes) != ERROR_SUCCESS)
            return L"<missing>";
        // The value is read with any type accepted, so a value of the wrong type fails the test
        // instead of being shown as text.
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        return std::wstring(data);
    }

    // RegCreateKeyExW also creates missing intermediate keys. REG_OPTION_VOLATILE lets a test
    // build a key that refuses lasting subkeys.
    void Create(const std::wstring& path, DWORD options = REG_OPTION_NON_VOLATILE)
    {
        UniqueRegKey key;
        ASSERT_EQ(RegCreateKeyExW(root.get(), path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, key.put(),
                                  nullptr),
                  ERROR_SUCCESS);
    }

    // Names come in enumeration order. A key that cannot be opened gives an empty list.
    std::vector<std::wstring> Subkeys(const std::wstring& path)
    {
        std::vector<std::wstring> names;
        UniqueRegKey key;
        if (RegOpenKeyExW(root.get(), path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return names;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            // length is reset on every pass because RegEnumKeyExW overwrites it with the length of
            // the name it returned. The loop ends at the first error, normally
            // ERROR_NO_MORE_ITEMS.
            DWORD length = 256;
            if (RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.push_back(name);
        }
        return names;
    }

    UniqueRegKey root;
};

// ProgID Prog.Id.1 with a CLSID subkey, then the class key under CLSID. CLSID is NoRemove, so
// unregistering keeps it. {GUID} is ForceRemove, so registering clears what it held.
// InprocServer32 takes the module path and a named ThreadingModel value.
const wchar_t kScript[] =
    L"HKCR\n{\n"
    L"  Prog.Id.1 = s 'A Class'\n  {\n    CLSID = s '{GUID}'\n  }\n"
    L"  NoRemove CLSID\n  {\n"
    L"    ForceRemove {GUID} = s 'A Class'\n    {\n"
    L"      InprocServer32 = s '%MODULE%'\n      {\n        val ThreadingModel = s 'Apartment'\n      }\n"
    L"    }\n  }\n}\n";

TEST_F(RegistrarTest, RegisterWritesKeysDefaultsNamedValuesAndTheModule)
{
    // The replacement text holds a doubled quote, it''s, and the stored path holds one, it's. So
    // the substituted text is read the way a quoted string in the script is read.
    ASSERT_EQ(Run(kScript, true, L"C:\\it''s\\Erase.dll"), S_OK);
    EXPECT_EQ(Value(L"Prog.Id.1"), L"A Class");
    EXPECT_EQ(Value(L"Prog.Id.1\\CLSID"), L"{GUID}");
    EXPECT_EQ(Value(L"CLSID"), L"<missing>") << "a key without a value gets none";
    EXPECT_EQ(Value(L"CLSID\\{GUID}"), L"A Class");
    EXPECT_EQ(Value(L"CLSID\\{GUID}\\InprocServer32"), L"C:\\it's\\Erase.dll");
    EXPECT_EQ(Value(L"CLSID\\{GUID}\\InprocServer32", L"ThreadingModel"), L"Apartment");

    // The stored size counts the terminator.
    DWORD bytes = 0;
    // Passing null data asks RegGetValueW only for the size. "A Class" has 7 characters, so 8
    // wchar_t, 16 bytes, are expected.
    ASSERT_EQ(RegGetValueW(root.get(), L"Prog.Id.1", nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, (lstrlenW(L"A Class") + 1) * sizeof(wchar_t));
}

TEST_F(RegistrarTest, ForceRemoveStartsTheKeyAfreshOtherKeysKeepWhatTheyHold)
{
    // A foreign key two levels deep under the ForceRemove key must be gone after registering,
    // together with its own subkey.
    Create(L"CLSID\\{GUID}\\Foreign\\Deeper");
    Create(L"CLSID\\Neighbour");
    Create(L"Prog.Id.1\\Foreign");
    ASSERT_EQ(Run(kScript, true), S_OK);
    EXPECT_EQ(Subkeys(L"CLSID\\{GUID}"), std::vector<std::wstring>{L"InprocServer32"});
    EXPECT_TRUE(Exists(L"CLSID\\Neighbour"));
    EXPECT_TRUE(Exists(L"Prog.Id.1\\Foreign")) << "only ForceRemove keys are cleared";
    // Registering over an existing registration clears {GUID} again and still writes the module as
    // the default of InprocServer32.
    ASSERT_EQ(Run(kScript, true), S_OK) << "registering twice";
    EXPECT_EQ(Value(L"CLSID\\{GUID}\\InprocServer32"), L"C:\\x\\Erase.dll");
}

TEST_F(RegistrarTest, UnregisterRemovesWhatTheScriptNamesButNoRemoveAndForeignKeysStay)
{
    ASSERT_EQ(Run(kScript, true), S_OK);
    Create(L"CLSID\\Neighbour");
    Create(L"Prog.Id.1\\Foreign");
    {
        UniqueRegKey key;
        ASSERT_EQ(RegOpenKeyExW(root.get(), L"CLSID\\{GUID}\\InprocServer32", 0, KEY_ALL_ACCESS, key.put()),
                  ERROR_SUCCESS);
        const wchar_t other[] = L"kept";
        // A named value the script does not know. The expectation below shows that it does not
        // keep InprocServer32, or its parents, alive.
        RegSetValueExW(key.get(), L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other);
    }
    ASSERT_EQ(Run(kScript, false), S_OK);
    EXPECT_FALSE(Exists(L"CLSID\\{GUID}")) << "a key with no subkeys left goes, with foreign values";
    EXPECT_TRUE(Exists(L"CLSID")) << "NoRemove";
    EXPECT_TRUE(Exists(L"CLSID\\Neighbour"));
    EXPECT_TRUE(Exists(L"Prog.Id.1")) << "it still holds a foreign subkey";
    EXPECT_TRUE(Exists(L"Prog.Id.1\\Foreign"));
    EXPECT_FALSE(Exists(L"Prog.Id.1\\CLSID"));
    EXPECT_EQ(Value(L"Prog.Id.1"), L"A Class") << "a key that stays keeps its default value";
}

TEST_F(RegistrarTest, UnregisterDeletesNamedValuesOfKeysThatStay)
{
    ASSERT_EQ(Run(kScript, true), S_OK);
    // The foreign subkey keeps InprocServer32 in place, yet the script's named value under it is
    // still deleted.
    Create(L"CLSID\\{GUID}\\InprocServer32\\Foreign");
    ASSERT_EQ(Run(kScript, false), S_OK);
    EXPECT_TRUE(Exists(L"CLSID\\{GUID}\\InprocServer32\\Foreign"));
    EXPECT_EQ(Value(L"CLSID\\{GUID}\\InprocServer32", L"ThreadingModel"), L"<missing>");
}

TEST_F(RegistrarTest, UnregisterWithNothingThereSucceeds)
{
    EXPECT_EQ(Run(kScript, false), S_OK);
    // The scratch root still has no subkeys, so unregistering created nothing while looking for
    // keys.
    EXPECT_EQ(Subkeys(L""), std::vector<std::wstring>{});
}

TEST_F(RegistrarTest, FailedRegistrationTakesBackWhatItWrote)
{
    // A volatile key cannot get lasting subkeys: the write below it fails midway.
    Create(L"CLSID", REG_OPTION_VOLATILE);
    // Prog.Id.1 comes before CLSID in the script, so it is written before the failing write below
    // the volatile CLSID key.
    HRESULT hr = Run(kScript, true);
    // The Win32 error that stopped the write comes back wrapped with HRESULT_FROM_WIN32.
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE));
    EXPECT_FALSE(Exists(L"Prog.Id.1")) << "the keys written before the failure are gone";
    EXPECT_TRUE(Exists(L"CLSID")) << "NoRemove";
}

TEST_F(RegistrarTest, ScriptsThatDoNotParseChangeNothing)
{
    // The first text has a valid block followed by an unterminated string. The second names a
    // replacement that Run does not supply. An empty root afterwards shows that key A from the
    // valid block does not remain.
    const wchar_t* scripts[] = {
        L"HKCR { A = s 'x' } HKCR { B = s 'unterminated }",
        L"HKCR { A = s '%UNKNOWN%' }",
    };
    for (const wchar_t* script : scripts) {
        HRESULT hr = Run(script, true);
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_EQ(Subkeys(L""), std::vector<std::wstring>{});
    }
}

TEST_F(RegistrarTest, UnknownRootFailsRegistration)
{
    // HKXX is not HKCR, so ScratchRoot gives null for it.
    HRESULT hr = Run(L"HKXX { A = s 'x' }", true);
    EXPECT_TRUE(FAILED(hr));
}

// Three handler lists that other programs write into as well, beside a key of the class.
const wchar_t kSharedScript[] =
    L"HKCR\n{\n"
    L"  Own = s 'A Class'\n"
    L"  Shared First\\Handlers\n  {\n    Mine = s '{GUID}'\n  }\n"
    L"  Shared Second\\Handlers\n  {\n    Mine = s '{GUID}'\n  }\n"
    L"  Shared Third\\Handlers\n  {\n    Mine = s '{GUID}'\n  }\n"
    L"}\n";
// The three list paths, in the order the script writes them. Several tests rely on that order when
// an entry fails.
const wchar_t* const kLists[] = {L"First\\Handlers", L"Second\\Handlers", L"Third\\Handlers"};

// Entry(L"First\\Handlers") gives L"First\\Handlers\\Mine".
std::wstring Entry(const wchar_t* list)
{
    return std::wstring(list) + L"\\Mine";
}

TEST_F(RegistrarTest, TheClassPartAndTheSharedPartEachRunOnlyTheirOwnKeys)
{
    // The class part writes only the keys not marked Shared, here Own.
    ASSERT_EQ(Run(kSharedScript, true), S_OK);
    EXPECT_EQ(Value(L"Own"), L"A Class");
    EXPECT_EQ(Subkeys(L""), std::vector<std::wstring>{L"Own"}) << "no list is touched by the class";

    ASSERT_EQ(RunShared(kSharedScript, true), S_OK);
    for (const wchar_t* list : kLists)
        EXPECT_EQ(Value(Entry(list)), L"{GUID}");

    // Unregistering the class part removes Own and nothing under the lists.
    ASSERT_EQ(Run(kSharedScript, false), S_OK);
    EXPECT_FALSE(Exists(L"Own"));
    for (const wchar_t* list : kLists)
        EXPECT_TRUE(Exists(Entry(list))) << "the class leaves the entries to the shared part";

    // Unregistering the shared part deletes each Mine entry but keeps the list keys and the
    // parents above them.
    ASSERT_EQ(RunShared(kSharedScript, false), S_OK);
    for (const wchar_t* list : kLists) {
        EXPECT_FALSE(Exists(Entry(list)));
        EXPECT_TRUE(Exists(list)) << "a shared list is never deleted";
    }
}

TEST_F(RegistrarTest, ASharedEntryThatCannotBeWrittenIsReportedAndTheOthersAreStillWritten)
{
    // First is created as an ordinary key, so only Handlers below it is volatile and only the
    // first Mine entry is refused.
    Create(L"First");
    Create(kLists[0], REG_OPTION_VOLATILE);  // takes no lasting entry
    // The refused entry's error is returned even though the two later entries were written.
    EXPECT_EQ(RunShared(kSharedScript, true), HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE));
    EXPECT_FALSE(Exists(Entry(kLists[0])));
    EXPECT_EQ(Value(Entry(kLists[1])), L"{GUID}") << "nothing is taken back, nothing stops";
    EXPECT_EQ(Value(Entry(kLists[2])), L"{GUID}");
}

// Unregistering reports what the last deletion found, and stops at an entry it cannot delete.
TEST_F(RegistrarTest, SharedEntriesAreDeletedOneByOneAndTheLastDeletionIsReported)
{
    // What each case builds before the shared part is unregistered.
    enum Setup { Nothing, LastListWithoutEntry, FirstListWithoutEntry, ForeignKeyBelowFirstEntry, Registered };
    const struct {
        const char* name;
        Setup setup;
        HRESULT expected;  // E_FAIL: any failure of the Win32 facility
        bool entriesLeft[3];
    } cases[] = {
        {"no list there", Nothing, S_OK, {false, false, false}},
        // The plain status 2 (ERROR_FILE_NOT_FOUND), which callers read as success.
        {"the last list without its entry", LastListWithoutEntry, static_cast<HRESULT>(ERROR_FILE_NOT_FOUND),
         {false, false, false}},
        {"a list before the last without its entry", FirstListWithoutEntry, S_OK, {false, false, false}},
        {"another program's key below the first entry", ForeignKeyBelowFirstEntry, E_FAIL, {true, true, true}},
        {"all registered", Registered, S_OK, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no list present. DeleteKeyTree on a missing key is no failure, as
        // the last test checks.
        for (const wchar_t* top : {L"First", L"Second", L"Third"})
            DeleteKeyTree(root.get(), top);
        switch (c.setup) {
        case Nothing:
            break;
        case LastListWithoutEntry:
            // Only Third\Handlers exists, without Mine. The last deletion finds nothing, so the
            // plain 2 is expected rather than HRESULT_FROM_WIN32(2).
            Create(kLists[2]);
            break;
        case FirstListWithoutEntry:
            ASSERT_EQ(RunShared(kSharedScript, true), S_OK);
            DeleteKeyTree(root.get(), Entry(kLists[0]).c_str());
            break;
        case ForeignKeyBelowFirstEntry:
            ASSERT_EQ(RunShared(kSharedScript, true), S_OK);
            Create(Entry(kLists[0]) + L"\\Foreign");
            break;
        case Registered:
            ASSERT_EQ(RunShared(kSharedScript, true), S_OK);
            break;
        }
        HRESULT hr = RunShared(kSharedScript, false);
        // For the failing case only failure and the Win32 facility are checked, not the exact
        // code.
        if (c.expected == E_FAIL) {
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
            EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_WIN32) << std::hex << hr;
        } else {
            EXPECT_EQ(hr, c.expected) << std::hex << hr;
        }
        // entriesLeft is indexed in list order. In the foreign-key case the first deletion fails
        // and stops the run, so all three entries stay.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Exists(Entry(kLists[i])), c.entriesLeft[i]) << ::testing::PrintToString(Entry(kLists[i]));
    }
}

// Uses its own key under HKEY_CURRENT_USER, outside the fixture's scratch key.
TEST(DeleteKeyTree, RemovesEveryLevelAndAMissingKeyIsNoFailure)
{
    const wchar_t path[] = L"Software\\NimbrelObliva-TreeTest";
    UniqueRegKey key;
    // One call creates a, b and c together.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\NimbrelObliva-TreeTest\\a\\b\\c", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    // The handle is released so key.put() can take the next one, and so nothing stays open into
    // the tree when it is deleted.
    key.reset();
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\NimbrelObliva-TreeTest\\d", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    key.reset();
    // Values at the top and below: the tree goes with them.
    const wchar_t data[] = L"x";
    // Values both at the top key and at a\b.
    for (const wchar_t* at : {path, L"Software\\NimbrelObliva-TreeTest\\a\\b"})
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, at, L"Value", REG_SZ, data, sizeof data), ERROR_SUCCESS);
    EXPECT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, path), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key.put()), ERROR_FILE_NOT_FOUND);
    // A second deletion of the now-missing key still returns ERROR_SUCCESS.
    EXPECT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, path), ERROR_SUCCESS);
}

}  // namespace
