// The command of Windows 11's first context menu (IExplorerCommand, with IObjectWithSite),
// beside the classic handler: Windows 11 shows a classic handler only after "Show more
// options", and its first menu takes only IExplorerCommand classes that a package manifest
// declares. The command takes the items' file-system paths down the classic item's road
// (RunEraseCommand). It is never aggregated.
#pragma once
#include <windows.h>
#include <objbase.h>

extern const CLSID CLSID_EraseExplorerCommand;  // kEraseExplorerCommandClassId

HRESULT CreateEraseExplorerCommand(IUnknown* outer, REFIID iid, void** object);
