/*
 * Builds the process's module object over a two-entry class table when the DLL attaches and
 * records the instance handle. On detach, the object is torn down and the module context is
 * released.
 */
#include "ModuleRoot.h"

#include "ClassFactory.h"
#include "EraseContextMenu.h"
#include "ExplorerCommand.h"
#include "ModuleServices.h"
#include "Registration.h"

ModuleObject g_module;

namespace {

// Both classes use the same factory maker; each entry's last field is its cache slot, which starts
// empty.
ClassEntry g_classTable[] = {
    {&CLSID_EraseContextMenu, UpdateEraseContextMenuRegistry, CreateClassFactory, CreateEraseContextMenu,
     nullptr},
    {&CLSID_EraseExplorerCommand, UpdateEraseExplorerCommandRegistry, CreateClassFactory,
     CreateEraseExplorerCommand, nullptr},
};

}  // namespace

void AttachModule(HINSTANCE instance)
{
    InitModuleObject(g_module, g_classTable, sizeof g_classTable / sizeof g_classTable[0]);
    DisableThreadLibraryCalls(instance);
    SetModuleInstance(instance);
}

void DetachModule()
{
    TermModuleObject(g_module);
    ReleaseModuleContext();
}
