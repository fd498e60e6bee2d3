/*
 * Runs a parsed registry script against the registry. The script comes as text, either from a
 * module's REGISTRY resource or from a caller, and ReadRegistryScript parses it. The script is
 * then walked root by root, and the caller's resolver turns each root name into a key. ScriptPart
 * selects either the class keys or the Shared keys, which are walked in separate runs. RegisterKey
 * and UnregisterKey recurse into each key's listed subkeys. When a class registration fails, an
 * unregister run over the same script follows it.
 */
#include "Registrar.h"

#include <memory>
#include <new>

#include "ModuleServices.h"
#include "Owners.h"

namespace {

LONG WriteString(HKEY key, const wchar_t* name, const wchar_t* data)
{
    // The size is in bytes and includes the terminator; for example, "abc" gives (3 + 1) * 2 = 8.
    DWORD bytes = static_cast<DWORD>((lstrlenW(data) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes);
}

// Opens a key with full access, else read access, else creates it.
LONG OpenOrCreateKey(HKEY parent, const wchar_t* name, UniqueRegKey& key)
{
    LONG status = RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, key.put());
    if (status != ERROR_SUCCESS)
        status = RegOpenKeyExW(parent, name, 0, KEY_READ, key.put());
    if (status != ERROR_SUCCESS)
        status = RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                 key.put(), nullptr);
    return status;
}

// Works depth first: a ForceRemove key is deleted, then the key is opened or created, then its
// default value, named values and subkeys are written. It stops at the first failure and leaves
// what was already written for the caller's unregister run.
LONG RegisterKey(HKEY parent, const ScriptKey& entry)
{
    const wchar_t* name = entry.name.get();
    if (entry.mark == KeyMark::ForceRemove) {
        // DeleteKeyTree treats a missing key as success, so a first registration gets past this
        // step.
        LONG status = DeleteKeyTree(parent, name);
        if (status != ERROR_SUCCESS)
            return status;
    }
    UniqueRegKey key;
    LONG status = OpenOrCreateKey(parent, name, key);
    if (status != ERROR_SUCCESS)
        return status;
    // A key with no default data gets no default value written.
    if (entry.defaultData) {
        status = WriteString(key.get(), nullptr, entry.defaultData.get());
        if (status != ERROR_SUCCESS)
            return status;
    }
    for (const ScriptValue* value = entry.firstValue.get(); value; value = value->next.get()) {
        status = WriteString(key.get(), value->name.get(), value->data.get());
        if (status != ERROR_SUCCESS)
            return status;
    }
    for (const ScriptKey* sub = entry.firstSubkey.get(); sub; sub = sub->next.get()) {
        status = RegisterKey(key.get(), *sub);
        if (status != ERROR_SUCCESS)
            return status;
    }
    return ERROR_SUCCESS;
}

// Removes what the script names, as far as it can; returns the first failure.
LONG UnregisterKey(HKEY parent, const ScriptKey& entry)
{
    const wchar_t* name = entry.name.get();
    UniqueRegKey key;
    LONG status = RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, key.put());
    // A key that is already gone has nothing left to remove.
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    // Keeps only the first failure while every value and subkey is still tried.
    LONG first = ERROR_SUCCESS;
    for (const ScriptValue* value = entry.firstValue.get(); value; value = value->next.get()) {
        status = RegDeleteValueW(key.get(), value->name.get());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && first == ERROR_SUCCESS)
            first = status;
    }
    for (const ScriptKey* sub = entry.firstSubkey.get(); sub; sub = sub->next.get()) {
        status = UnregisterKey(key.get(), *sub);
        if (status != ERROR_SUCCESS && first == ERROR_SUCCESS)
            first = status;
    }
    // A NoRemove key keeps itself once its own values and subkeys have been handled.
    if (entry.mark == KeyMark::NoRemove)
        return first;
    // The subkey count is read before the handle is closed. The key is then deleted by name from
    // its parent.
    DWORD subkeys = 0;
    status = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    key.reset();
    // When the count cannot be read, an earlier failure wins over this one.
    if (status != ERROR_SUCCESS)
        return first != ERROR_SUCCESS ? first : status;
    if (subkeys != 0)
        return first;  // somebody else's keys live below it
    status = RegDeleteKeyW(parent, name);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && first == ERROR_SUCCESS)
        first = status;
    return first;
}

// An unknown root ends a registering run but is skipped when unregistering. Shared keys are left
// to their own run. Registering stops at the first failure, while unregistering goes on and
// returns the first failure it met.
LONG RunRoots(const RegistryScript& script, bool registering, RootKeyResolver resolveRoot, void* context)
{
    LONG first = ERROR_SUCCESS;
    for (const ScriptKey* root = script.firstRoot.get(); root; root = root->next.get()) {
        HKEY rootKey = resolveRoot(root->name.get(), context);
        if (!rootKey) {
            if (registering)
                return ERROR_BAD_PATHNAME;
            continue;
        }
        for (const ScriptKey* key = root->firstSubkey.get(); key; key = key->next.get()) {
            if (key->mark == KeyMark::Shared)
                continue;
            LONG status = registering ? RegisterKey(rootKey, *key) : UnregisterKey(rootKey, *key);
            if (status == ERROR_SUCCESS)
                continue;
            if (registering)
                return status;
            if (first == ERROR_SUCCESS)
                first = status;
        }
    }
    return first;
}

// Each Shared list is opened or created under its root; a root that does not resolve counts as
// ERROR_BAD_PATHNAME. The loop condition tests only the list's status, so once the list is open
// every entry is written even after an earlier entry failed.
HRESULT RegisterSharedEntries(const RegistryScript& script, RootKeyResolver resolveRoot, void* context)
{
    LONG first = ERROR_SUCCESS;
    for (const ScriptKey* root = script.firstRoot.get(); root; root = root->next.get()) {
        HKEY rootKey = resolveRoot(root->name.get(), context);
        for (const ScriptKey* list = root->firstSubkey.get(); list; list = list->next.get()) {
            if (list->mark != KeyMark::Shared)
                continue;
            UniqueRegKey listKey;
            LONG status = rootKey ? OpenOrCreateKey(rootKey, list->name.get(), listKey) : ERROR_BAD_PATHNAME;
            for (const ScriptKey* entry = list->firstSubkey.get(); entry && status == ERROR_SUCCESS;
                 entry = entry->next.get()) {
                LONG written = RegisterKey(listKey.get(), *entry);
                if (written != ERROR_SUCCESS && first == ERROR_SUCCESS)
                    first = written;
            }
            // A list that could not be opened is recorded only when no earlier failure was kept.
            if (status != ERROR_SUCCESS && first == ERROR_SUCCESS)
                first = status;
        }
    }
    return first == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(first);
}

// last holds the status of the latest deletion, and deleted tells whether any entry was tried at
// all.
HRESULT UnregisterSharedEntries(const RegistryScript& script, RootKeyResolver resolveRoot, void* context)
{
    bool deleted = false;
    LONG last = ERROR_SUCCESS;
    for (const ScriptKey* root = script.firstRoot.get(); root; root = root->next.get()) {
        HKEY rootKey = resolveRoot(root->name.get(), context);
        if (!rootKey)
            continue;
        for (const ScriptKey* list = root->firstSubkey.get(); list; list = list->next.get()) {
            UniqueRegKey listKey;
            if (list->mark != KeyMark::Shared ||
                RegOpenKeyExW(rootKey, list->name.get(), 0, KEY_ALL_ACCESS, listKey.put()) != ERROR_SUCCESS)
                continue;
            for (const ScriptKey* entry = list->firstSubkey.get(); entry; entry = entry->next.get()) {
                last = RegDeleteKeyW(listKey.get(), entry->name.get());
                deleted = true;
                if (last != ERROR_SUCCESS && last != ERROR_FILE_NOT_FOUND)
                    return HRESULT_FROM_WIN32(last);
            }
        }
    }
    // Returns S_OK both when no entry was tried and when the last deletion succeeded.
    if (!deleted || last == ERROR_SUCCESS)
        return S_OK;
    return static_cast<HRESULT>(last);  // the plain status 2, read as success
}

// Any parse status other than Ok or OutOfMemory becomes invalid data.
HRESULT FromScriptStatus(ScriptStatus status)
{
    switch (status) {
    case ScriptStatus::Ok:
        return S_OK;
    case ScriptStatus::OutOfMemory:
        return E_OUTOFMEMORY;
    default:
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
}

// An in/out block passed through a void pointer. modulePath and id go in; text, length and result
// come out.
struct ResourceText {
    const wchar_t* modulePath;
    WORD id;
    std::unique_ptr<wchar_t[]> text;
    int length;
    HRESULT result;
};

// Runs inside the module's activation context.
void LoadScriptResource(void* argument)
{
    ResourceText* r = static_cast<ResourceText*>(argument);
    // This result stays when the resource is missing or empty.
    r->result = HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    // Loaded as a data file. The text is converted into its own buffer before returning, so the
    // text does not depend on the module staying loaded.
    UniqueModule module(LoadLibraryExW(r->modulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) {
        r->result = HRESULT_FROM_WIN32(GetLastError());
        return;
    }
    HRSRC info = FindResourceW(module.get(), MAKEINTRESOURCEW(r->id), L"REGISTRY");
    HGLOBAL loaded = info ? LoadResource(module.get(), info) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    DWORD size = info ? SizeofResource(module.get(), info) : 0;
    if (bytes && size > 0) {
        // The first call measures and the second converts. The resource bytes carry no terminator,
        // so their size bounds the conversion and length counts only characters.
        int length = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
        // nothrow new gives null on failure, which is reported as out of memory.
        r->text.reset(length > 0 ? new (std::nothrow) wchar_t[length] : nullptr);
        if (length > 0 && !r->text) {
            r->result = E_OUTOFMEMORY;
        } else if (length > 0) {
            r->length = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), r->text.get(), length);
            r->result = r->length > 0 ? S_OK : HRESULT_FROM_WIN32(GetLastError());
        }
    }
}

}  // namespace

HKEY StandardRootKey(const wchar_t* rootName, void*)
{
    static const struct {
        const wchar_t* shortName;
        const wchar_t* longName;
        HKEY key;
    } roots[] = {
        {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKU", L"HKEY_USERS", HKEY_USERS},
    };
    for (const auto& root : roots) {
        // The comparison ignores case, so "hkcr" and "Hkey_Classes_Root" both resolve.
        if (lstrcmpiW(rootName, root.shortName) == 0 || lstrcmpiW(rootName, root.longName) == 0)
            return root.key;
    }
    return nullptr;
}

LONG DeleteKeyTree(HKEY parent, const wchar_t* name)
{
    // RegDeleteTreeW wants DELETE, KEY_ENUMERATE_SUB_KEYS, KEY_QUERY_VALUE and, for a key with
    // values, KEY_SET_VALUE on the handle it is given ("RegDeleteTreeW function", hKey and
    // Remarks), while the access rights of RegDeleteKeyW's handle "do not affect the delete
    // operation" ("RegDeleteKeyW function"). The parent a script walk holds may be open for
    // reading only (RegisterKey falls back to KEY_READ), so the key is opened here with full
    // access, emptied through that handle, and then deleted by name from its parent.
    UniqueRegKey key;
    LONG status = RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, key.put());
    // A key that is already missing counts as success.
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    status = RegDeleteTreeW(key.get(), nullptr);
    // The handle is closed before the key is deleted by name from its parent.
    key.reset();
    if (status != ERROR_SUCCESS)
        return status;
    status = RegDeleteKeyW(parent, name);
    // A key that vanished between the two steps also counts as success.
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

HRESULT RunRegistryScript(const RegistryScript& script, bool registering, ScriptPart part,
                          RootKeyResolver resolveRoot, void* context)
{
    // Shared entries go to their own functions and are never rolled back.
    if (part == ScriptPart::Shared)
        return registering ? RegisterSharedEntries(script, resolveRoot, context)
                           : UnregisterSharedEntries(script, resolveRoot, context);
    LONG status = RunRoots(script, registering, resolveRoot, context);
    if (status == ERROR_SUCCESS)
        return S_OK;
    if (registering)
        RunRoots(script, false, resolveRoot, context);  // take back what was written
    return HRESULT_FROM_WIN32(status);
}

HRESULT RunRegistryScriptText(const wchar_t* text, size_t length, const ScriptReplacement* replacements,
                              size_t replacementCount, bool registering, ScriptPart part,
                              RootKeyResolver resolveRoot, void* context)
{
    RegistryScript script;
    // A script that fails to parse returns before any registry call.
    ScriptStatus status = ReadRegistryScript(text, length, replacements, replacementCount, script);
    if (status != ScriptStatus::Ok)
        return FromScriptStatus(status);
    return RunRegistryScript(script, registering, part, resolveRoot, context);
}

HRESULT RunRegistryScriptResource(const wchar_t* modulePath, WORD id, const ScriptReplacement* replacements,
                                  size_t replacementCount, bool registering, ScriptPart part)
{
    // E_FAIL holds only until LoadScriptResource sets its own result.
    ResourceText resource = {modulePath, id, nullptr, 0, E_FAIL};
    // When the call cannot run inside the module's activation context, no resource is read.
    if (!CallInModuleContext(LoadScriptResource, &resource))
        return HRESULT_FROM_WIN32(ERROR_SXS_ACTIVATION_CONTEXT_DISABLED);
    if (FAILED(resource.result))
        return resource.result;
    // The converted text has no terminator, so its length goes along with it.
    return RunRegistryScriptText(resource.text.get(), static_cast<size_t>(resource.length), replacements,
                                 replacementCount, registering, part, StandardRootKey, nullptr);
}
