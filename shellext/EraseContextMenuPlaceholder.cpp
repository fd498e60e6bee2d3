// Placeholder until the handler object is in: no instance can be made.
#include "EraseContextMenu.h"

HRESULT CreateEraseContextMenu(IUnknown*, REFIID, void** object)
{
    if (object)
        *object = NULL;
    return CLASS_E_CLASSNOTAVAILABLE;
}
