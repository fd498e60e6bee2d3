// Small hand-made COM objects and module set-up shared by the handler's tests.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "EraseContextMenu.h"
#include "EraseContextMenuObject.h"
#include "EraseRun.h"
#include "FakeDataObject.h"
#include "TestPaths.h"

// Erase.dll provides the resources (dialog 201, image 203) that the handler loads.
inline HMODULE EraseModule()
{
    // Mapped without its start-up (which reads and may write the settings file that other
    // test programs use at the same time): only its resources and its manifest are needed.
    static HMODULE module = LoadLibraryExW(BinaryPath(L"Erase.dll").c_str(), NULL, DONT_RESOLVE_DLL_REFERENCES);
    return module;
}

// A name for scratch files and folders of this test process: test programs of both
// architectures may run at once in one Wine prefix.
inline std::wstring ScratchPath(const wchar_t* name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
}

// One handler object, plain form, held through its IContextMenu3 table.
struct Handler {
    Handler()
    {
        CreateEraseContextMenu(nullptr, IID_IContextMenu3, reinterpret_cast<void**>(&menu));
        if (menu)
            menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init));
    }
    ~Handler()
    {
        if (init)
            init->Release();
        if (menu)
            menu->Release();
    }
    EraseContextMenuObject& Object() const { return *static_cast<EraseContextMenuObject*>(menu); }
    std::vector<std::wstring> Paths() const
    {
        std::vector<std::wstring> paths;
        for (PathNode* node = Object().Selection().head.get(); node; node = node->next.get())
            paths.push_back(node->path);
        return paths;
    }
    HRESULT Select(const std::vector<std::wstring>& paths)
    {
        FakeDataObject data(FakeDataObject::Mode::Paths, paths);
        return init->Initialize(nullptr, &data, nullptr);
    }

    IContextMenu3* menu = nullptr;
    IShellExtInit* init = nullptr;
};
