// The registrar: runs a registry script against the registry, to register or to unregister.
//
// Register: every key is opened (full access, else read access) or created; a ForceRemove key
// is first deleted with everything below it; default and named values are written. When a
// step fails, the same script is run to unregister what was written, and the failure is
// returned.
// Unregister: named values are deleted; a key is deleted after its own listed subkeys have
// been handled, provided it then has no subkeys left; NoRemove keys stay; missing keys are
// skipped.
#pragma once
#include <windows.h>

#include "RegistryScript.h"

// The key a script root ("HKCR", ...) stands for; null for an unknown root. The registrar
// never closes it.
using RootKeyResolver = HKEY (*)(const wchar_t* rootName, void* context);

// HKCR, HKCU, HKLM and HKU, short or long names.
HKEY StandardRootKey(const wchar_t* rootName, void* context);

HRESULT RunRegistryScript(const RegistryScript& script, bool registering, RootKeyResolver resolveRoot,
                          void* context);

// Expands and parses text, then runs it. A script that does not parse changes nothing.
HRESULT RunRegistryScriptText(const wchar_t* text, size_t length, const ScriptReplacement* replacements,
                              size_t replacementCount, bool registering, RootKeyResolver resolveRoot,
                              void* context);

// Runs the "REGISTRY" resource id of the module file (loaded as a data file inside the
// module's activation context) against the standard roots.
HRESULT RunRegistryScriptResource(const wchar_t* modulePath, WORD id, const ScriptReplacement* replacements,
                                  size_t replacementCount, bool registering);

// Deletes a key with all its subkeys and values. A missing key is no failure.
LONG DeleteKeyTree(HKEY parent, const wchar_t* name);
