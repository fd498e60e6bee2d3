// The class object: IClassFactory over one instance creator.
//
// Its count starts at 1, the reference of the module's cache, which never counts towards
// the module lock: the first outside reference (count 2) locks the module, and the last
// outside release (back to 1) unlocks it.
#pragma once
#include <windows.h>
#include <unknwn.h>

// Makes an instance: outer object (null unless aggregated, and then iid is IID_IUnknown),
// the interface asked for, the out-pointer.
using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

// A new class object with count 1 in *object; E_OUTOFMEMORY leaves *object null.
HRESULT CreateClassFactory(InstanceCreator createInstance, IClassFactory** object);
