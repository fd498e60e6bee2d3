#include "Confirmation.h"

#include <cstdint>
#include <cwchar>

#include "ProductCaption.h"

namespace {

constexpr size_t kNameLimit = 21;  // characters of a name shown in the caption
constexpr wchar_t kCaptionSelected[] = L" - selected ";  // after the product caption
constexpr wchar_t kTextStart[] = L"Are you certain that you want to permanently erase\r\n";
constexpr wchar_t kTextOne[] = L"this object and all of its content from the harddrive?";
constexpr wchar_t kTextSeveral[] = L"these objects and their content from the harddrive?";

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

void ComposeConfirmation(const PathList& selection, Confirmation& result)
{
    result.caption[0] = 0;
    result.text[0] = 0;
    AppendText(result.caption, kProductCaption);
    AppendText(result.caption, kCaptionSelected);
    AppendText(result.text, kTextStart);
    if (selection.count == 1) {
        const wchar_t* path = selection.head->path;
        const wchar_t* slash = std::wcsrchr(path, L'\\');
        // An empty path stands for one that did not fit a node: it has no name to show.
        if (path[0] != 0 && std::wcslen(path) <= kNameLimit)
            AppendQuoted(result.caption, path);
        else if (slash && std::wcslen(slash + 1) <= kNameLimit)
            AppendQuoted(result.caption, slash + 1);
        else
            AppendText(result.caption, L"1 object");
        AppendText(result.text, kTextOne);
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
        AppendText(result.caption, L" objects");
        AppendText(result.text, kTextSeveral);
    }
}

namespace {

constexpr int32_t kNamedDrivesLimit = 3;  // more drives are counted, not named
constexpr wchar_t kCleanCaption[] = L" - clean free space";
constexpr wchar_t kCleanStart[] = L"Are you certain that you want to clean the free space of ";
constexpr wchar_t kCleanOne[] =
    L"?\r\nThe files and folders on the drive stay as they are. The whole free space of the drive is "
    L"written over, which may take a long time.";
constexpr wchar_t kCleanSeveral[] =
    L"?\r\nThe files and folders on the drives stay as they are. The whole free space of each drive is "
    L"written over, which may take a long time.";

}  // namespace

void ComposeCleanConfirmation(const PathList& selection, CleanConfirmation& result)
{
    result.caption[0] = 0;
    result.text[0] = 0;
    AppendText(result.caption, kProductCaption);
    AppendText(result.caption, kCleanCaption);
    AppendText(result.text, kCleanStart);
    if (selection.count > kNamedDrivesLimit) {
        wchar_t count[32];
        std::swprintf(count, sizeof count / sizeof count[0], L"%d drives", static_cast<int>(selection.count));
        AppendText(result.text, count);
    } else {
        int32_t place = 0;
        for (const PathNode* node = selection.head.get(); node; node = node->next.get(), ++place) {
            if (place > 0)
                AppendText(result.text, place + 1 == selection.count ? L" and " : L", ");
            // As the shell handed it over (C:\, Z:\), which is how the drive was shown.
            AppendText(result.text, node->path);
        }
    }
    AppendText(result.text, selection.count == 1 ? kCleanOne : kCleanSeveral);
}
