// IContextMenu::InvokeCommand: the confirmation and the erase run under the progress dialog.
#include <cwchar>

#include "Confirmation.h"
#include "EraseContextMenuObject.h"
#include "EraseState.h"
#include "ProductCaption.h"
#include "ProgressDialog.h"

namespace {

constexpr size_t kNameLimit = 21;  // characters of a name shown in the caption
constexpr wchar_t kCaptionStart[] = L"Nimbrel Obliva - selected ";
constexpr wchar_t kTextStart[] = L"Are you certain that you want to permanently erase\r\n";
constexpr wchar_t kTextOne[] = L"this object and all of its content from the harddrive?";
constexpr wchar_t kTextSeveral[] = L"these objects and their content from the harddrive?";
constexpr wchar_t kStillRunning[] =
    L"An erase is still running. Wait until it has finished, then try again.";

// The selection handed to the run: the worker walks and clears it after the command has
// returned and its object may be gone, so it belongs to no object.
PathList g_jobList;

// EraseState describes one run, from the Yes until both its worker has finished with the
// selection (g_jobRunning) and its dialog has ended (this flag, held by the command). A
// dialog may stay open on "Close" after its worker has ended; a run started meanwhile from
// another thread would have its flags cleared under that dialog's Cancel button.
volatile LONG g_commandRunning;

bool EraseRunning()
{
    return g_commandRunning != 0 || g_jobRunning != 0;
}

// Both or neither: a command that gets the first but not the second gives the first back.
bool ClaimEraseState()
{
    if (InterlockedCompareExchange(&g_commandRunning, 1, 0) != 0)
        return false;
    if (InterlockedCompareExchange(&g_jobRunning, 1, 0) != 0) {
        InterlockedExchange(&g_commandRunning, 0);
        return false;
    }
    return true;
}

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

void TellStillRunning(HWND owner)
{
    MessageBoxW(owner, kStillRunning, kProductCaption, MB_OK | MB_ICONINFORMATION);
}

// Only the integer offset 0 is this item's command. A verb given as text is a pointer, and
// may end in any 16 bits, zero included, so it is never taken for an offset.
bool IsEraseCommand(LPCSTR verb)
{
    return IS_INTRESOURCE(verb) && LOWORD(reinterpret_cast<ULONG_PTR>(verb)) == 0;
}

}  // namespace

void ComposeConfirmation(const PathList& selection, Confirmation& result)
{
    result.caption[0] = 0;
    result.text[0] = 0;
    AppendText(result.caption, kCaptionStart);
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

STDMETHODIMP EraseContextMenuObject::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    if (!IsEraseCommand(info->lpVerb))
        return S_OK;
    if (m_selection.count == 0)
        return S_OK;
    // The worker of an earlier run may outlive its dialog, and its dialog its worker.
    if (EraseRunning()) {
        TellStillRunning(info->hwnd);
        return S_OK;
    }
    Confirmation question;
    ComposeConfirmation(m_selection, question);
    if (MessageBoxW(info->hwnd, question.text, question.caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        Clear(m_selection);
        return S_OK;
    }
    // Another thread may have started a run while the question was open.
    if (!ClaimEraseState()) {
        TellStillRunning(info->hwnd);
        return S_OK;
    }
    // The run takes the selection over: this object may be released before the worker ends.
    g_jobList = m_selection;
    m_selection = PathList{};
    g_eraseState.list = &g_jobList;
    if (!RunProgressDialog(info->hwnd)) {
        // No worker took the run: the selection comes back to this object, as if nothing
        // had started.
        m_selection = g_jobList;
        g_jobList = PathList{};
        InterlockedExchange(&g_jobRunning, 0);
    }
    InterlockedExchange(&g_commandRunning, 0);
    return S_OK;
}
