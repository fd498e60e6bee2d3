#include "EraseJob.h"

#include <shlobj.h>
#include <mmsystem.h>

#include <cstdlib>
#include <cwchar>

#include "EngineTestHooks.h"
#include "EraseState.h"
#include "FolderWalker.h"
#include "FreeSpaceClean.h"
#include "Owners.h"
#include "PathList.h"
#include "ProgressView.h"

namespace {

void NotifyGone(const wchar_t* path, bool folder)
{
    const LONG event = folder ? SHCNE_RMDIR : SHCNE_DELETE;
    if (g_engineTestHooks.shellNotified)
        g_engineTestHooks.shellNotified(g_engineTestHooks.context, event, path);
    SHChangeNotify(event, SHCNF_PATHW, path, nullptr);
}

void PlayExclamation()
{
    if (g_engineTestHooks.soundStarted)
        g_engineTestHooks.soundStarted(g_engineTestHooks.context, L"SystemExclamation");
    PlaySoundW(L"SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
}

// What a drive's free-space clean came to, in the words of the run's end; none where no clean
// was due.
const wchar_t* CleanWords(CleanOutcome outcome)
{
    switch (outcome) {
    case CleanOutcome::Finished:
        return L"The free space of %ls has been cleaned.";
    case CleanOutcome::Aborted:
        return L"The cleaning of the free space of %ls has been aborted.";
    case CleanOutcome::CouldNotStart:
        return L"The free space of %ls could not be cleaned.";
    case CleanOutcome::FailedPartway:
        return L"The free space of %ls has been cleaned only in part.";
    case CleanOutcome::NotRun:
        break;
    }
    return nullptr;
}

// Lines for the detail box (a multi-line edit control, whose lines end in CR LF), gathered
// as the run goes. A line that finds no memory is left out; the rest still show.
class DetailLines {
public:
    void Append(const wchar_t* line)
    {
        const size_t lineLength = std::wcslen(line);
        const size_t separator = m_length ? 2 : 0;
        wchar_t* grown = static_cast<wchar_t*>(
            std::realloc(m_text.get(), (m_length + separator + lineLength + 1) * sizeof(wchar_t)));
        if (!grown)
            return;
        m_text.release();
        m_text.reset(grown);
        if (separator) {
            grown[m_length++] = L'\r';
            grown[m_length++] = L'\n';
        }
        std::wmemcpy(grown + m_length, line, lineLength + 1);
        m_length += lineLength;
    }
    void AppendClean(const DriveCleanReport& clean)
    {
        const wchar_t* words = CleanWords(clean.outcome);
        if (!words)
            return;
        wchar_t line[kNtPathCapacity + 80];
        std::swprintf(line, sizeof line / sizeof line[0], words, clean.drive);
        Append(line);
    }
    // The lines after the text, on lines of their own.
    void ShowAfter(ProgressView& view, const wchar_t* text)
    {
        if (!m_length) {
            view.SetDetailText(text);
            return;
        }
        DetailLines all;
        if (*text)
            all.Append(text);
        all.Append(m_text.get());
        view.SetDetailText(all.m_length ? all.m_text.get() : m_text.get());
    }

private:
    UniqueMalloc<wchar_t> m_text;
    size_t m_length = 0;
};

}  // namespace

DWORD WINAPI RunEraseJob(LPVOID)
{
    bool allSucceeded = true;
    // Each drive's free-space clean, in the order of the selection, for the last words.
    DetailLines cleans;
    PathList* selection = g_eraseState.list;
    if (selection) {
        for (PathNode* node = selection->head; node; node = node->next) {
            if (g_eraseState.abort)
                continue;
            // Read by the engine's own rules: Win32's would read a neighbour's attributes for a
            // name ending in a dot or a space.
            const bool folder = SelectedPathIsFolder(node->path);
            DriveCleanReport clean;
            if (ErasePath(node->path, &clean) != 0)
                allSucceeded = false;
            else
                NotifyGone(node->path, folder);
            cleans.AppendClean(clean);
        }
        Clear(*selection);
    }

    ProgressView& view = CurrentProgressView();
    const bool aborted = g_eraseState.abort != 0;
    if (!aborted && allSucceeded) {
        view.SetStatusText(L"All selected objects have been erased.");
        cleans.ShowAfter(view, L"");
    } else if (!aborted) {
        view.SetStatusText(L"Erasing completed.");
        cleans.ShowAfter(view, L"Some of selected objects couldn't be erased.");
    } else {
        view.SetStatusText(L"Erasing has been aborted.");
        cleans.ShowAfter(view, L"");
    }
    view.SetCancelText(L"Close");
    g_eraseState.finished = 1;
    if (!aborted && allSucceeded)
        view.RequestClose();
    else if (!allSucceeded)
        PlayExclamation();

    // Last of all: from here on the owner of the selection may go, and another run may start.
    InterlockedExchange(&g_jobRunning, 0);
    return 0;
}
