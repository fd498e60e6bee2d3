// Registry scripts: the text format the registrar runs, parsed into a tree of keys.
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {GUID} = s 'Name'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//       Shared AllFilesystemObjects\shellex\ContextMenuHandlers
//       {
//           Erase = s '%CLSID%'
//       }
//   }
//
// Tokens are separated by white space; a text in single quotes is one token, and two single
// quotes inside it stand for one. "%NAME%" anywhere in the text is replaced, before parsing,
// by the replacement of that name (names compare without regard to case); "%%" is one "%".
// Keywords (NoRemove, ForceRemove, Shared, val, s) compare without regard to case. Every value
// is a string. A key name may be a path ("a\b"), as the registry's functions take one.
// Nothing here touches the registry, so it builds and is tested on any platform.
#pragma once
#include <cstddef>
#include <memory>

enum class ScriptStatus {
    Ok,
    OutOfMemory,
    UnknownReplacement,  // "%NAME%" with no replacement of that name, or a lone "%"
    Syntax,
};

enum class KeyMark {
    None,
    NoRemove,     // never deleted when unregistering
    ForceRemove,  // deleted with everything below it before it is written
    // A list that other programs write into as well, such as the shell's handler lists: the
    // server adds its entries to it once its classes are registered (Registrar.h), and never
    // deletes the list itself. It stands right below a root and holds no value of its own;
    // its entries carry no marker and hold values only.
    Shared,
};

struct ScriptValue {
    std::unique_ptr<wchar_t[]> name;  // named value ("val")
    std::unique_ptr<wchar_t[]> data;
    std::unique_ptr<ScriptValue> next;
};

struct ScriptKey {
    std::unique_ptr<wchar_t[]> name;
    KeyMark mark = KeyMark::None;
    std::unique_ptr<wchar_t[]> defaultData;  // null when the script gives no default value
    std::unique_ptr<ScriptValue> firstValue;
    std::unique_ptr<ScriptKey> firstSubkey;
    std::unique_ptr<ScriptKey> next;
};

// The top-level keys (HKCR, ...) are the roots; a root carries subkeys only.
struct RegistryScript {
    std::unique_ptr<ScriptKey> firstRoot;
};

struct ScriptReplacement {
    const wchar_t* name;
    const wchar_t* text;
};

// Replaces every "%NAME%" of text[0..length) and writes the result, zero-terminated, into
// expanded (length in expandedLength, terminator not counted).
ScriptStatus ExpandReplacements(const wchar_t* text, size_t length, const ScriptReplacement* replacements,
                                size_t replacementCount, std::unique_ptr<wchar_t[]>& expanded,
                                size_t& expandedLength);

// Parses an expanded script.
ScriptStatus ParseRegistryScript(const wchar_t* text, size_t length, RegistryScript& script);

// Expands, then parses.
ScriptStatus ReadRegistryScript(const wchar_t* text, size_t length, const ScriptReplacement* replacements,
                                size_t replacementCount, RegistryScript& script);

// Writes text with every single quote doubled into out (capacity characters, terminator
// included), so that the script's quoting reads it back unchanged. False when it does not fit.
bool DoubleSingleQuotes(const wchar_t* text, wchar_t* out, size_t capacity);

// The module path the script names: the short form when the system gave one (shortLength is
// what the short-path query returned: 0 on failure, capacity or more when it did not fit),
// otherwise the full path, never an empty or cut one.
const wchar_t* ChooseModulePath(const wchar_t* fullPath, const wchar_t* shortPath, size_t shortLength,
                                size_t shortCapacity);
