// IContextMenu: the "&Erase" item, its picture and its help text.
#include "MenuItem.h"

#include <cstring>
#include <cwchar>

#include "CleanJob.h"
#include "DibSection.h"
#include "EraseContextMenuObject.h"
#include "MbmImage.h"
#include "ModuleServices.h"
#include "ModuleText.h"
#include "Owners.h"
#include "TextIds.h"
#include "resource.h"

namespace {

constexpr int kMenuTextCapacity = 64;
constexpr int kDeleteSearchEnd = 25;  // positions 0..24
constexpr int kRenameSearchEnd = 26;  // positions 1..25

bool ItemTextIs(HMENU menu, int position, const wchar_t* first, const wchar_t* second)
{
    wchar_t text[kMenuTextCapacity] = {};
    if (GetMenuStringW(menu, static_cast<UINT>(position), text, kMenuTextCapacity, MF_BYPOSITION) <= 0)
        return false;
    return std::wcscmp(text, first) == 0 || std::wcscmp(text, second) == 0;
}

// The picture on the item of the menu built last, shared by every handler of the process: a
// menu shows it for as long as the menu is open, so it is kept until the next build replaces
// it. Menus are built on several threads at once; the lock keeps each picture in one owner.
struct MenuPictureOwner {
    SRWLOCK lock = SRWLOCK_INIT;
    UniqueBitmap picture;
};
MenuPictureOwner g_menuPicture;

// Decodes image 203 of the module and makes the 32-bit premultiplied picture; null when any
// step fails. No decoded image outlives the call.
HBITMAP MakeMenuPicture()
{
    MbmImage image;
    HRSRC resource = FindResourceW(ModuleInstance(), MAKEINTRESOURCEW(kMenuPictureId), L"mbm");
    HGLOBAL loaded = resource ? LoadResource(ModuleInstance(), resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes)
        image.Decode(static_cast<const uint8_t*>(bytes), SizeofResource(ModuleInstance(), resource));
    image.ToTrueColor();
    HBITMAP picture = CreateDibSectionFromImage(image, 0, true);
    image.Reset();
    return picture;
}

}  // namespace

bool TextWithoutAccelerators(const wchar_t* text, wchar_t* out, size_t capacity)
{
    size_t length = 0;
    for (const wchar_t* c = text; *c; ++c) {
        if (*c == L'&') {
            ++c;
            if (*c != L'&') {
                // A mark at the very end marks nothing.
                if (*c == 0)
                    break;
            }
        }
        if (length + 1 >= capacity)
            return false;
        out[length++] = *c;
    }
    if (capacity == 0)
        return false;
    out[length] = 0;
    return true;
}

UINT MenuInsertPosition(HMENU menu)
{
    for (int position = 0; position < kDeleteSearchEnd; ++position) {
        if (ItemTextIs(menu, position, L"&Delete", L"Delete"))
            return static_cast<UINT>(position + 1);
    }
    for (int position = 1; position < kRenameSearchEnd; ++position) {
        if (ItemTextIs(menu, position, L"Rena&me", L"Rename"))
            return static_cast<UINT>(position);
    }
    return 1;
}

HBITMAP MenuPicture()
{
    AcquireSRWLockShared(&g_menuPicture.lock);
    HBITMAP picture = g_menuPicture.picture.get();
    ReleaseSRWLockShared(&g_menuPicture.lock);
    return picture;
}

void DiscardMenuPicture()
{
    AcquireSRWLockExclusive(&g_menuPicture.lock);
    g_menuPicture.picture.reset();
    ReleaseSRWLockExclusive(&g_menuPicture.lock);
}

void AttachMenuPicture(HMENU menu, UINT position, HBITMAP picture)
{
    // Another thread may have stored its own picture since ours was made: it is replaced
    // like any earlier one.
    AcquireSRWLockExclusive(&g_menuPicture.lock);
    g_menuPicture.picture.reset(picture);
    ReleaseSRWLockExclusive(&g_menuPicture.lock);

    MENUITEMINFOW item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_BITMAP;
    item.hbmpItem = picture;
    if (SetMenuItemInfoW(menu, position, TRUE, &item))
        return;
    // Take the picture back out, unless another thread has already replaced (and deleted) it.
    AcquireSRWLockExclusive(&g_menuPicture.lock);
    if (g_menuPicture.picture.get() == picture)
        g_menuPicture.picture.reset();
    ReleaseSRWLockExclusive(&g_menuPicture.lock);
}

STDMETHODIMP EraseContextMenuObject::QueryContextMenu(HMENU menu, UINT, UINT idCmdFirst, UINT idCmdLast,
                                                      UINT flags)
{
    // One identifier used, whatever happens below; two with the drives' item.
    const HRESULT oneIdentifier = MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
    const HRESULT twoIdentifiers = MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2);
    if (flags & CMF_VERBSONLY)
        return oneIdentifier;
    // A text the module's table cannot give is reported, and no item without a text is added.
    const ModuleText itemText(IDS_ERASE_ITEM);
    if (!itemText.Loaded())
        return HRESULT_FROM_WIN32(GetLastError());
    UINT position = MenuInsertPosition(menu);
    InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, idCmdFirst, itemText.Get());
    // The caller's range may hold a single identifier: then the drives' item stays out.
    bool clean = false;
    if (idCmdLast > idCmdFirst && EveryPathIsDriveRoot(m_selection)) {
        const ModuleText cleanText(IDS_CLEAN_ITEM);
        clean = cleanText.Loaded() &&
                InsertMenuW(menu, position + 1, MF_BYPOSITION | MF_STRING, idCmdFirst + 1, cleanText.Get());
    }
    const HRESULT used = clean ? twoIdentifiers : oneIdentifier;
    if (LOBYTE(LOWORD(GetVersion())) < 6)
        return used;
    // The previous picture goes before the new one is made, so at most one lives at a time.
    DiscardMenuPicture();
    AttachMenuPicture(menu, position, MakeMenuPicture());
    return used;
}

STDMETHODIMP EraseContextMenuObject::GetCommandString(UINT_PTR idCmd, UINT type, UINT*, CHAR* name, UINT cchMax)
{
    if (idCmd > 1)
        return E_INVALIDARG;
    const bool helpAsked = type == GCS_HELPTEXTW || type == GCS_HELPTEXTA;
    const ModuleText help(idCmd == 0 ? IDS_ERASE_HELP : IDS_CLEAN_HELP);
    if (helpAsked && !help.Loaded())
        return HRESULT_FROM_WIN32(GetLastError());
    const wchar_t* helpText = help.Get();
    switch (type) {
    case GCS_HELPTEXTW: {
        // No room even for the terminator: nothing is written.
        if (cchMax == 0)
            return S_OK;
        wchar_t* buffer = reinterpret_cast<wchar_t*>(name);
        std::wcsncpy(buffer, helpText, cchMax);
        buffer[cchMax - 1] = 0;
        return S_OK;
    }
    case GCS_HELPTEXTA: {
        if (cchMax == 0)
            return S_OK;
        char text[kMenuTextCapacity * 2] = {};
        WideCharToMultiByte(CP_ACP, 0, helpText, -1, text, sizeof text, nullptr, nullptr);
        std::strncpy(name, text, cchMax);
        name[cchMax - 1] = 0;
        return S_OK;
    }
    case GCS_VERBW:
    case GCS_VALIDATEW:
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

STDMETHODIMP EraseContextMenuObject::HandleMenuMsg(UINT, WPARAM, LPARAM)
{
    return S_OK;
}

STDMETHODIMP EraseContextMenuObject::HandleMenuMsg2(UINT, WPARAM, LPARAM, LRESULT*)
{
    return S_OK;
}
