// The registrar: runs a registry script against the registry, to register or to unregister.
//
// Register: every key is opened (full access, else read access) or created; a ForceRemove key
// is first deleted with everything below it; default and named values are written. When a
// step fails, the same script is run to unregister what was written, and the failure is
// returned.
// Unregister: named values are deleted; a key is deleted after its own listed subkeys have
// been handled, provided it then has no subkeys left; NoRemove keys stay; missing keys are
// skipped.
//
// The entries of Shared keys (lists other programs write into, such as the shell's handler
// lists) are run on their own, once the classes and their type library are in place:
// Register: each entry is written (opened or created, its values written) even when an
// earlier one failed; nothing is taken back; the first failure is returned.
// Unregister: in each list that opens (full access), each entry is deleted alone
// (RegDeleteKeyW, which deletes no key that has subkeys: another program's key below the
// entry is not ours to take). Success or ERROR_FILE_NOT_FOUND goes on; any other status ends
// the run with that failure and the entries behind it stay. The run returns the status of
// its last deletion unchanged, so an entry that was missing from the last list gives the
// plain status 2 (ERROR_FILE_NOT_FOUND), which every caller reads as success; S_OK when no
// list opened.
#pragma once
#include <windows.h>

#include "RegistryScript.h"

// The key a script root ("HKCR", ...) stands for; null for an unknown root. The registrar
// never closes it.
using RootKeyResolver = HKEY (*)(const wchar_t* rootName, void* context);

// HKCR, HKCU, HKLM and HKU, short or long names.
HKEY StandardRootKey(const wchar_t* rootName, void* context);

// Which keys of a script a run takes.
enum class ScriptPart {
    Class,   // every key but the Shared ones: a class's own entries
    Shared,  // the entries of the Shared keys only
};

HRESULT RunRegistryScript(const RegistryScript& script, bool registering, ScriptPart part,
                          RootKeyResolver resolveRoot, void* context);

// Expands and parses text, then runs it. A script that does not parse changes nothing.
HRESULT RunRegistryScriptText(const wchar_t* text, size_t length, const ScriptReplacement* replacements,
                              size_t replacementCount, bool registering, ScriptPart part,
                              RootKeyResolver resolveRoot, void* context);

// Runs the "REGISTRY" resource id of the module file (loaded as a data file inside the
// module's activation context) against the standard roots.
HRESULT RunRegistryScriptResource(const wchar_t* modulePath, WORD id, const ScriptReplacement* replacements,
                                  size_t replacementCount, bool registering, ScriptPart part);

// Deletes a key with all its subkeys and values. A missing key is no failure.
LONG DeleteKeyTree(HKEY parent, const wchar_t* name);
