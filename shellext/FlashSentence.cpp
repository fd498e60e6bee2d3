/*
 * Adds the flash sentence after a blank line, only when the selection lies on flash and the whole
 * sentence fits.
 */
#include "FlashSentence.h"

#include <cwchar>

#include "DeviceKind.h"
#include "ModuleText.h"
#include "TextIds.h"

bool AppendFlashSentence(wchar_t* text, size_t capacity, const PathList& selection)
{
    if (!SelectionOnFlash(selection))
        return true;
    const ModuleText sentence(IDS_FLASH_SENTENCE);
    if (!sentence.Loaded())
        return false;
    static const wchar_t kSeparator[] = L"\r\n\r\n";
    const size_t used = std::wcslen(text);
    const size_t added = sizeof kSeparator / sizeof(wchar_t) - 1 + std::wcslen(sentence.Get());
    // The separator is 4 characters. With 10 used and a 20-character sentence, capacity 35 leaves
    // room for the terminator; at 34, nothing is added.
    if (used + added >= capacity)
        return true;
    std::wcscat(text, kSeparator);
    std::wcscat(text, sentence.Get());
    return true;
}
