// The registry-script reader: replacements, the tree it builds, and the scripts it refuses.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "RegistryScript.h"

namespace {

std::wstring Text(const std::unique_ptr<wchar_t[]>& text)
{
    return text ? std::wstring(text.get()) : std::wstring(L"<none>");
}

ScriptStatus Read(const std::wstring& text, RegistryScript& script, const ScriptReplacement* replacements = nullptr,
                  size_t count = 0)
{
    return ReadRegistryScript(text.c_str(), text.size(), replacements, count, script);
}

// Returns "<failed>" on any non-Ok status, so a comparison with an expected expansion fails
// visibly. The status pointer is optional for callers that only check the text.
std::wstring Expand(const std::wstring& text, const ScriptReplacement* replacements, size_t count,
                    ScriptStatus* status = nullptr)
{
    std::unique_ptr<wchar_t[]> out;
    size_t length = 0;
    ScriptStatus s = ExpandReplacements(text.c_str(), text.size(), replacements, count, out, length);
    if (status)
        *status = s;
    if (s != ScriptStatus::Ok)
        return L"<failed>";
    // The output must be terminated exactly at the reported length. A mismatch here means the
    // length and the terminator disagree.
    EXPECT_EQ(std::wcslen(out.get()), length);
    return std::wstring(out.get(), length);
}

// The script of the context-menu class, as the resource holds it: the class's own keys, then
// the shell's handler lists its entries go into.
const wchar_t kClassScript[] =
    L"HKCR\r\n{\r\n"
    L"\tErase.EraseContextMenu.1 = s 'EraseContextMenu Class'\r\n\t{\r\n"
    L"\t\tCLSID = s '%CLSID%'\r\n\t}\r\n"
    L"\tErase.EraseContextMenu = s 'EraseContextMenu Class'\r\n\t{\r\n"
    L"\t\tCLSID = s '%CLSID%'\r\n"
    L"\t\tCurVer = s 'Erase.EraseContextMenu.1'\r\n\t}\r\n"
    L"\tNoRemove CLSID\r\n\t{\r\n"
    L"\t\tForceRemove %CLSID% = s 'EraseContextMenu Class'\r\n\t\t{\r\n"
    L"\t\t\tProgID = s 'Erase.EraseContextMenu.1'\r\n"
    L"\t\t\tVersionIndependentProgID = s 'Erase.EraseContextMenu'\r\n"
    L"\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t\t{\r\n"
    L"\t\t\t\tval ThreadingModel = s 'Apartment'\r\n\t\t\t}\r\n"
    L"\t\t\tTypeLib = s '%LIBID%'\r\n"
    L"\t\t}\r\n\t}\r\n"
    L"\tShared AllFilesystemObjects\\shellex\\ContextMenuHandlers\r\n\t{\r\n\t\tErase = s '%CLSID%'\r\n\t}\r\n"
    L"\tShared lnkfile\\shellex\\ContextMenuHandlers\r\n\t{\r\n\t\tErase = s '%CLSID%'\r\n\t}\r\n"
    L"\tShared drive\\shellex\\ContextMenuHandlers\r\n\t{\r\n\t\tErase = s '%CLSID%'\r\n\t}\r\n"
    L"}\r\n";

// The name matches with case ignored ("Module" against "%module%"). "%%" collapses to a single
// '%'. Two adjacent placeholders are both replaced. Empty input expands to empty output with Ok.
TEST(RegistryScriptExpansion, ReplacesNamesWithoutRegardToCase)
{
    const ScriptReplacement module[] = {{L"Module", L"C:\\PROGRA~1\\Erase.dll"}};
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"'%MODULE%'", L"'C:\\PROGRA~1\\Erase.dll'"},
        {L"'%module%'", L"'C:\\PROGRA~1\\Erase.dll'"},
        {L"%Module%%MODULE%", L"C:\\PROGRA~1\\Erase.dllC:\\PROGRA~1\\Erase.dll"},
        {L"100%% sure", L"100% sure"},
        {L"no placeholder", L"no placeholder"},
        {L"", L""},
    };
    // The streamed text names the failing case, since the loop otherwise reports every case at the
    // same place.
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.text, module, 1), c.expected) << "text " << ::testing::PrintToString(std::wstring(c.text));
}

TEST(RegistryScriptExpansion, ReplacementTextIsNotExpandedAgain)
{
    // A path may hold '%' characters of its own.
    const ScriptReplacement module[] = {{L"Module", L"C:\\a%MODULE%b\\Erase.dll"}};
    // Expansion is a single pass: the substituted path is copied verbatim, so its own "%MODULE%"
    // stays literal and nothing recurses.
    EXPECT_EQ(Expand(L"'%MODULE%'", module, 1), L"'C:\\a%MODULE%b\\Erase.dll'");
}

TEST(RegistryScriptExpansion, UnknownNameOrLonePercentIsRefused)
{
    const ScriptReplacement module[] = {{L"Module", L"x"}};
    // Three refusals: a name absent from the table, a percent with no closing percent before the
    // end, and a known name whose closing percent is missing.
    for (const wchar_t* text : {L"%OTHER%", L"50% off", L"%MODULE"}) {
        ScriptStatus status = ScriptStatus::Ok;
        Expand(text, module, 1, &status);
        EXPECT_EQ(status, ScriptStatus::UnknownReplacement) << ::testing::PrintToString(std::wstring(text));
    }
}

TEST(RegistryScriptParser, ClassScriptGivesTheKeysValuesAndMarksInOrder)
{
    // The module path is given with its quote already doubled, as DoubleSingleQuotes produces it,
    // because it is spliced into a single-quoted string before parsing.
    const ScriptReplacement replacements[] = {{L"Module", L"C:\\it''s\\Erase.dll"},
                                              {L"CLSID", L"{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}"},
                                              {L"LIBID", L"{5E0B29A4-7C1D-4E62-8F3A-D41B6C9E2F70}"}};
    RegistryScript script;
    // ASSERT rather than EXPECT, since the walk below dereferences the tree.
    ASSERT_EQ(Read(kClassScript, script, replacements, 3), ScriptStatus::Ok);

    // Keys chain to siblings through next, and to children through firstSubkey and firstValue.
    // This script has exactly one root.
    const ScriptKey* root = script.firstRoot.get();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Text(root->name), L"HKCR");
    EXPECT_EQ(root->next, nullptr);

    // Children keep script order, so the versioned ProgID key comes first.
    const ScriptKey* progId = root->firstSubkey.get();
    ASSERT_NE(progId, nullptr);
    EXPECT_EQ(Text(progId->name), L"Erase.EraseContextMenu.1");
    EXPECT_EQ(Text(progId->defaultData), L"EraseContextMenu Class");
    ASSERT_NE(progId->firstSubkey, nullptr);
    EXPECT_EQ(Text(progId->firstSubkey->name), L"CLSID");
    EXPECT_EQ(Text(progId->firstSubkey->defaultData), L"{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}");
    EXPECT_EQ(progId->firstSubkey->next, nullptr);

    const ScriptKey* independent = progId->next.get();
    ASSERT_NE(independent, nullptr);
    EXPECT_EQ(Text(independent->name), L"Erase.EraseContextMenu");
    ASSERT_NE(independent->firstSubkey, nullptr);
    // CurVer is the second child, after CLSID, so the chain is checked before it is followed.
    ASSERT_NE(independent->firstSubkey->next, nullptr);
    EXPECT_EQ(Text(independent->firstSubkey->next->name), L"CurVer");
    EXPECT_EQ(Text(independent->firstSubkey->next->defaultData), L"Erase.EraseContextMenu.1");

    const ScriptKey* clsidRoot = independent->next.get();
    ASSERT_NE(clsidRoot, nullptr);
    EXPECT_EQ(Text(clsidRoot->name), L"CLSID");
    EXPECT_EQ(clsidRoot->mark, KeyMark::NoRemove);
    // A key written without "= s" keeps defaultData null, which differs from an empty value (see
    // EmptyQuotedValueIsAValue).
    EXPECT_EQ(clsidRoot->defaultData, nullptr);

    const ScriptKey* classKey = clsidRoot->firstSubkey.get();
    ASSERT_NE(classKey, nullptr);
    EXPECT_EQ(Text(classKey->name), L"{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}");
    EXPECT_EQ(classKey->mark, KeyMark::ForceRemove);
    EXPECT_EQ(Text(classKey->defaultData), L"EraseContextMenu Class");

    // The loop walks the class key's children in order, and the check after the loop proves there
    // is no fifth.
    const wchar_t* expectedNames[] = {L"ProgID", L"VersionIndependentProgID", L"InprocServer32", L"TypeLib"};
    const ScriptKey* sub = classKey->firstSubkey.get();
    for (const wchar_t* name : expectedNames) {
        ASSERT_NE(sub, nullptr) << "missing " << ::testing::PrintToString(std::wstring(name));
        EXPECT_EQ(Text(sub->name), name);
        EXPECT_EQ(sub->mark, KeyMark::None);
        // Only InprocServer32 carries a 'val' line. It lands in firstValue and leaves firstSubkey
        // null, so named values are not turned into keys.
        if (std::wstring(name) == L"InprocServer32") {
            // The doubled quote of the replacement reads back as one.
            EXPECT_EQ(Text(sub->defaultData), L"C:\\it's\\Erase.dll");
            ASSERT_NE(sub->firstValue, nullptr);
            EXPECT_EQ(Text(sub->firstValue->name), L"ThreadingModel");
            EXPECT_EQ(Text(sub->firstValue->data), L"Apartment");
            EXPECT_EQ(sub->firstValue->next, nullptr);
            EXPECT_EQ(sub->firstSubkey, nullptr);
        }
        sub = sub->next.get();
    }
    EXPECT_EQ(sub, nullptr);

    // The handler lists, each with the one entry that names the class.
    const ScriptKey* list = clsidRoot->next.get();
    // The three Shared lists follow CLSID as siblings under the root. Each name keeps its
    // backslashes as one path string instead of being split into nested keys.
    for (const wchar_t* kind : {L"AllFilesystemObjects", L"lnkfile", L"drive"}) {
        ASSERT_NE(list, nullptr) << "missing " << ::testing::PrintToString(std::wstring(kind));
        EXPECT_EQ(Text(list->name), std::wstring(kind) + L"\\shellex\\ContextMenuHandlers");
        EXPECT_EQ(list->mark, KeyMark::Shared);
        EXPECT_EQ(list->defaultData, nullptr);
        const ScriptKey* entry = list->firstSubkey.get();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Text(entry->name), L"Erase");
        EXPECT_EQ(entry->mark, KeyMark::None);
        EXPECT_EQ(Text(entry->defaultData), L"{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}");
        EXPECT_EQ(entry->next, nullptr);
        list = list->next.get();
    }
    EXPECT_EQ(list, nullptr);
}

TEST(RegistryScriptParser, KeywordsIgnoreCaseAndQuotedNamesMayHoldSpaces)
{
    RegistryScript script;
    // Keywords in mixed case (hkcr, noremove, VAL, S, forceREMOVE, sHaReD) are accepted. The whole
    // script sits on one line, so no line breaks are needed between items.
    ASSERT_EQ(Read(L"hkcr { noremove 'Two Words' { VAL 'Named Value' = S 'it''s' } forceREMOVE Plain "
                   L"sHaReD List { Entry = s 'x' } }",
                   script),
              ScriptStatus::Ok);
    const ScriptKey* key = script.firstRoot->firstSubkey.get();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Text(key->name), L"Two Words");
    EXPECT_EQ(key->mark, KeyMark::NoRemove);
    ASSERT_NE(key->firstValue, nullptr);
    EXPECT_EQ(Text(key->firstValue->name), L"Named Value");
    EXPECT_EQ(Text(key->firstValue->data), L"it's");
    ASSERT_NE(key->next, nullptr);
    EXPECT_EQ(Text(key->next->name), L"Plain");
    EXPECT_EQ(key->next->mark, KeyMark::ForceRemove);
    // A marker can stand on a key that has no value of its own.
    EXPECT_EQ(key->next->defaultData, nullptr);
    ASSERT_NE(key->next->next, nullptr);
    EXPECT_EQ(key->next->next->mark, KeyMark::Shared);
}

TEST(RegistryScriptParser, EmptyQuotedValueIsAValue)
{
    RegistryScript script;
    ASSERT_EQ(Read(L"HKCR { Key = s '' }", script), ScriptStatus::Ok);
    EXPECT_EQ(Text(script.firstRoot->firstSubkey->defaultData), L"");
}

TEST(RegistryScriptParser, MalformedScriptsAreRefusedWhole)
{
    // Several cases parse some keys correctly before the error, yet each must still end with
    // Syntax.
    const wchar_t* cases[] = {
        L"HKCR { Key = s 'open",            // unterminated text
        L"HKCR { Key = s 'x' ",             // no closing brace
        L"HKCR { Key = d '1' }",            // only strings are values
        L"HKCR { Key = s unquoted }",       // a value is quoted
        L"HKCR { Key = }",                  // equals without a value
        L"HKCR { val = s 'x' }",            // a named value needs a name
        L"HKCR { val Name s 'x' }",         // and an equals sign
        L"HKCR Key",                        // a root opens a brace
        L"{ Key }",                         // a root has a name
        L"HKCR { = s 'x' }",                // a key has a name
        L"HKCR { NoRemove }",               // a marker marks a key
        L"'HKCR' { Key }",                  // a root is not quoted
        // A shared list stands right below a root, holds no value of its own, and its
        // entries hold values only, under no marker.
        L"HKCR { Key { Shared List { Entry = s 'x' } } }",
        L"HKCR { Shared List = s 'x' { Entry = s 'x' } }",
        L"HKCR { Shared List { val Name = s 'x' Entry = s 'x' } }",
        L"HKCR { Shared List { Entry { Below = s 'x' } } }",
        L"HKCR { Shared List { NoRemove Entry = s 'x' } }",
    };
    for (const wchar_t* text : cases) {
        // A fresh script for each case, so the null-root check below speaks for this text alone.
        RegistryScript script;
        EXPECT_EQ(Read(text, script), ScriptStatus::Syntax) << ::testing::PrintToString(std::wstring(text));
        // Refused whole: no partly built tree survives a failure.
        EXPECT_EQ(script.firstRoot, nullptr);
    }
}

TEST(RegistryScriptParser, EmptyScriptHasNoRoots)
{
    RegistryScript script;
    // Whitespace alone, including CR LF and tab, is an empty script and not a syntax error.
    EXPECT_EQ(Read(L" \r\n\t", script), ScriptStatus::Ok);
    EXPECT_EQ(script.firstRoot, nullptr);
}

// The capacity counts the terminator. With 16, fifteen characters fit, while "0123456789abcd'" is
// fifteen characters that double to sixteen, which with the terminator needs 17.
TEST(ModuleReplacement, QuotesAreDoubledAndTooLongIsRefused)
{
    wchar_t out[16];
    EXPECT_TRUE(DoubleSingleQuotes(L"C:\\it's\\a", out, 16));
    EXPECT_EQ(std::wstring(out), L"C:\\it''s\\a");
    EXPECT_TRUE(DoubleSingleQuotes(L"''", out, 16));
    EXPECT_EQ(std::wstring(out), L"''''");
    EXPECT_TRUE(DoubleSingleQuotes(L"0123456789abcde", out, 16));  // 15 characters and the terminator
    EXPECT_FALSE(DoubleSingleQuotes(L"0123456789abcdef", out, 16));
    EXPECT_FALSE(DoubleSingleQuotes(L"0123456789abcd'", out, 16));  // the doubled quote no longer fits
}

TEST(ModuleReplacement, FullPathWhenTheVolumeGivesNoShortForm)
{
    const wchar_t full[] = L"C:\\Program Files\\Nimbrel Obliva\\Erase.dll";
    const wchar_t shortForm[] = L"C:\\PROGRA~1\\NIMBRE~1\\Erase.dll";
    const wchar_t empty[] = L"";
    const size_t capacity = 260;
    // EXPECT_EQ compares pointers, so the result is one of the two given buffers and not a copy.
    // The short form is taken only when its length lies between 1 and capacity minus one.
    EXPECT_EQ(ChooseModulePath(full, shortForm, std::wcslen(shortForm), capacity), shortForm);
    EXPECT_EQ(ChooseModulePath(full, shortForm, 0, capacity), full);         // the query failed
    EXPECT_EQ(ChooseModulePath(full, shortForm, capacity, capacity), full);  // it did not fit
    EXPECT_EQ(ChooseModulePath(full, shortForm, 900, capacity), full);
    // A reported length of 1 over an empty string still falls back, so the content is checked, not
    // just the length.
    EXPECT_EQ(ChooseModulePath(full, empty, 1, capacity), full);  // never an empty path
}

}  // namespace
