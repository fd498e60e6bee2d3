#include "Confirmation.h"

#include <cstdint>
#include <cwchar>

namespace {

constexpr size_t kNameLimit = 21;  // characters of a name shown in the caption

void AppendText(wchar_t* buffer, size_t capacity, const wchar_t* text)
{
    size_t used = std::wcslen(buffer);
    std::wcsncpy(buffer + used, text, capacity - used - 1);
    buffer[capacity - 1] = 0;
}

template <size_t N>
void AppendText(wchar_t (&buffer)[N], const wchar_t* text)
{
    AppendText(buffer, N, text);
}

template <size_t N>
void AppendQuoted(wchar_t (&buffer)[N], const wchar_t* name)
{
    AppendText(buffer, L"\"");
    AppendText(buffer, name);
    AppendText(buffer, L"\"");
}

}  // namespace

void ComposeConfirmation(const PathList& selection, const ConfirmationWords& words, Confirmation& result)
{
    result.caption[0] = 0;
    result.text[0] = 0;
    AppendText(result.caption, words.productCaption);
    AppendText(result.caption, words.captionSelected);
    AppendText(result.text, words.start);
    if (selection.count == 1) {
        const wchar_t* path = selection.head->path;
        const wchar_t* slash = std::wcsrchr(path, L'\\');
        // An empty path stands for one that did not fit a node: it has no name to show.
        if (path[0] != 0 && std::wcslen(path) <= kNameLimit)
            AppendQuoted(result.caption, path);
        else if (slash && std::wcslen(slash + 1) <= kNameLimit)
            AppendQuoted(result.caption, slash + 1);
        else
            AppendText(result.caption, words.oneObject);
        AppendText(result.text, words.one);
    } else {
        // Plain decimal digits, no grouping.
        wchar_t digits[16];
        wchar_t* first = digits + 15;
        *first = 0;
        unsigned count = static_cast<unsigned>(selection.count);
        do {
            *--first = static_cast<wchar_t>(L'0' + count % 10);
            count /= 10;
        } while (count);
        AppendText(result.caption, first);
        AppendText(result.caption, words.objects);
        AppendText(result.text, words.several);
    }
}

namespace {

constexpr int32_t kNamedDrivesLimit = 3;  // more drives are counted, not named

}  // namespace

void ComposeCleanConfirmation(const PathList& selection, const CleanConfirmationWords& words,
                              CleanConfirmation& result)
{
    result.caption[0] = 0;
    result.text[0] = 0;
    AppendText(result.caption, words.productCaption);
    AppendText(result.caption, words.captionClean);
    AppendText(result.text, words.start);
    if (selection.count > kNamedDrivesLimit) {
        wchar_t count[32];
        // A format that does not fit gives -1 and leaves the buffer undefined: then no count.
        if (std::swprintf(count, sizeof count / sizeof count[0], words.driveCount, static_cast<int>(selection.count)) < 0)
            count[0] = 0;
        AppendText(result.text, count);
    } else {
        int32_t place = 0;
        for (const PathNode* node = selection.head.get(); node; node = node->next.get(), ++place) {
            if (place > 0)
                AppendText(result.text, place + 1 == selection.count ? words.lastSeparator : words.separator);
            // As the shell handed it over (C:\, Z:\), which is how the drive was shown.
            AppendText(result.text, node->path);
        }
    }
    AppendText(result.text, selection.count == 1 ? words.one : words.several);
}
