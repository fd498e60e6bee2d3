// The context-menu handler object behind CreateEraseContextMenu. Its interface tables stand
// in the order IContextMenu3, IShellExtInit. The plain form counts its own references; the
// aggregatable form (EraseContextMenu.cpp) forwards IUnknown to the outer object.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include "PathList.h"

class EraseContextMenuObject : public IContextMenu3, public IShellExtInit {
public:
    // IContextMenu (MenuItem.cpp, CommandInvocation.cpp)
    STDMETHODIMP QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                  UINT flags) override;
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    STDMETHODIMP GetCommandString(UINT_PTR idCmd, UINT type, UINT* reserved, CHAR* name,
                                  UINT cchMax) override;
    // IContextMenu2, IContextMenu3: the forwarded menu messages need nothing from this item.
    STDMETHODIMP HandleMenuMsg(UINT message, WPARAM wParam, LPARAM lParam) override;
    STDMETHODIMP HandleMenuMsg2(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // IShellExtInit
    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progId) override;

    // Looks iid up in the interface table (IUnknown gives the IContextMenu3 table, the
    // object's identity) and adds a reference through the interface found.
    HRESULT FindInterface(REFIID iid, void** object);

    const PathList& Selection() const { return m_selection; }

protected:
    EraseContextMenuObject();
    ~EraseContextMenuObject();

private:
    EraseContextMenuObject(const EraseContextMenuObject&) = delete;
    EraseContextMenuObject& operator=(const EraseContextMenuObject&) = delete;

    PathList m_selection = {};
};
