#include "ModuleText.h"

#include <cstring>
#include <cwchar>

#include "ModuleServices.h"

bool LoadText(UINT id, wchar_t* buffer, size_t count)
{
    if (count == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    buffer[0] = 0;
    // With a length of 0, LoadStringW hands out a read-only pointer to the text inside the
    // mapped resource and returns its length; the text there is not NUL-terminated (windres
    // stores none), so it is copied by its length. A copying call would cut a long text short
    // without saying so. 0 means the text does not exist (LoadStringW, Microsoft Learn); the
    // table holds no empty text.
    const wchar_t* text = nullptr;
    SetLastError(ERROR_SUCCESS);
    const int length = LoadStringW(ModuleInstance(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) {
        if (GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    if (static_cast<size_t>(length) >= count) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(buffer, text, static_cast<size_t>(length) * sizeof(wchar_t));
    buffer[length] = 0;
    return true;
}

const wchar_t* ModuleTexts::Add(UINT id)
{
    if (m_failed)
        return L"";
    wchar_t* start = m_text + m_used;
    if (m_used >= kCapacity || !LoadText(id, start, kCapacity - m_used)) {
        m_failed = true;
        return L"";
    }
    m_used += std::wcslen(start) + 1;
    return start;
}
