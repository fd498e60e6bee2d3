#include "NameScrub.h"

#include <cwchar>

#include "HeldFolder.h"

namespace {

// Plain letters and digits: no character that a file system or Win32 treats specially, and no
// two that differ in case alone. A name already taken in the folder moves on to the next one.
constexpr wchar_t kScrubCharacters[] = L"ZYXWVUTSRQPONMLK9876543210";
constexpr int kScrubCharacterCount = static_cast<int>(sizeof kScrubCharacters / sizeof kScrubCharacters[0]) - 1;

}  // namespace

void ScrubName(HANDLE item, HANDLE folder, size_t nameLength, ScrubbedName& out)
{
    out.length = 0;
    out.text[0] = L'\0';
    if (nameLength == 0 || nameLength >= kScrubNameCapacity)
        return;
    wchar_t name[kScrubNameCapacity];
    int next = 0;
    for (int rename = 0; rename < kScrubRenames && next < kScrubCharacterCount; ++rename) {
        while (next < kScrubCharacterCount) {
            std::wmemset(name, kScrubCharacters[next++], nameLength);
            name[nameLength] = L'\0';
            if (RenameInside(item, folder, name)) {
                std::wmemcpy(out.text, name, nameLength + 1);
                out.length = nameLength;
                break;
            }
        }
    }
}
