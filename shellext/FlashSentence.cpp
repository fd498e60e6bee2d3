#include "FlashSentence.h"

#include <cwchar>

#include "DeviceKind.h"

void AppendFlashSentence(wchar_t* text, size_t capacity, const PathList& selection)
{
    if (!SelectionOnFlash(selection))
        return;
    static const wchar_t kSeparator[] = L"\r\n\r\n";
    const size_t used = std::wcslen(text);
    const size_t added = (sizeof kSeparator + sizeof kFlashSentence) / sizeof(wchar_t) - 2;
    if (used + added >= capacity)
        return;
    std::wcscat(text, kSeparator);
    std::wcscat(text, kFlashSentence);
}
