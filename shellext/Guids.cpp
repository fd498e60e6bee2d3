#include "EraseContextMenu.h"

#include "ProductGuids.h"

const CLSID CLSID_EraseContextMenu = kEraseContextMenuClassId;
