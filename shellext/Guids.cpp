/*
 * Defines both class identifiers from the product's GUID constants.
 */
#include "EraseContextMenu.h"
#include "ExplorerCommand.h"
#include "ProductGuids.h"

const CLSID CLSID_EraseContextMenu = kEraseContextMenuClassId;
const CLSID CLSID_EraseExplorerCommand = kEraseExplorerCommandClassId;
