// The context-menu handler class: its identifier and its instance creator, which the class
// object calls. With an outer object only IID_IUnknown may be asked for (the caller checks),
// and the aggregatable form is made.
#pragma once
#include <windows.h>
#include <objbase.h>

extern const CLSID CLSID_EraseContextMenu;  // kEraseContextMenuClassId

HRESULT CreateEraseContextMenu(IUnknown* outer, REFIID iid, void** object);
