#include "EraseJob.h"

#include <shlobj.h>
#include <mmsystem.h>

#include <cstdlib>
#include <cwchar>

#include "EngineTestHooks.h"
#include "EraseCodes.h"
#include "EraseState.h"
#include "FolderWalker.h"
#include "FreeSpaceClean.h"
#include "Owners.h"
#include "PathList.h"
#include "ProgressView.h"
#include "SelectedPath.h"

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
    case CleanOutcome::NetworkDrive:
        return L"The free space of %ls cannot be cleaned: it is a network drive.";
    case CleanOutcome::OpticalDrive:
        return L"The free space of %ls cannot be cleaned: it is a CD or DVD drive.";
    case CleanOutcome::ReadOnlyDrive:
        return L"The free space of %ls cannot be cleaned: the drive is read-only.";
    case CleanOutcome::CannotOpen:
        return L"The free space of %ls cannot be cleaned: the drive cannot be opened.";
    case CleanOutcome::FilesLeft:
        return L"Files that the cleaning of %ls made could not all be removed from it.";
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
        if (clean.quotaLimited) {
            std::swprintf(line, sizeof line / sizeof line[0],
                          L"Disk quotas kept part of the free space of %ls out of reach.", clean.drive);
            Append(line);
        }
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


// Whether the selected path inside lies below the selected folder, by their resolved paths
// (case is ignored, as Windows file systems do; a path only counts when it existed before the
// folder's erase and is gone after it, so a neighbour differing in case is never miscounted).
bool LiesInside(const wchar_t* inside, const SelectedPath& folder)
{
    SelectedPath item;
    if (!ResolveSelectedPath(inside, item))
        return false;
    const size_t folderLength = std::wcslen(folder.nt);
    const bool endsInSeparator = folderLength > 0 && folder.nt[folderLength - 1] == L'\\';
    const size_t itemLength = std::wcslen(item.nt);
    if (itemLength <= folderLength + (endsInSeparator ? 0 : 1) ||
        (!endsInSeparator && item.nt[folderLength] != L'\\'))
        return false;
    return CompareStringOrdinal(item.nt, static_cast<int>(folderLength), folder.nt, static_cast<int>(folderLength),
                                TRUE) == CSTR_EQUAL;
}

// An item selected together with a folder that holds it and comes before it in the selection
// is erased with that folder, and is gone when its own turn comes. Before a selected folder is
// erased, every later selected path inside it that is there now is noted (with the folder's
// place in the selection, from 1); if the folder is not erased whole, the notes are
// dropped again. A noted path that is gone at its turn counts as erased; one that was already
// missing before the folder's erase, or lay in a folder that stayed, is a failure.
struct ContentNote {
    int folderPlace;  // 0 while not noted
    bool folder;      // what the item was when it was noted
};

void NoteContentOf(PathNode* folderNode, int folderPlace, ContentNote* notes)
{
    SelectedPath folder;
    if (!ResolveSelectedPath(folderNode->path, folder))
        return;
    int place = folderPlace + 1;
    for (PathNode* node = folderNode->next; node; node = node->next, ++place) {
        if (!notes[place - 1].folderPlace && LiesInside(node->path, folder) && SelectedPathExists(node->path))
            notes[place - 1] = ContentNote{folderPlace, SelectedPathIsFolder(node->path)};
    }
}

void DropNotesOf(int folderPlace, ContentNote* notes, int count)
{
    for (int i = 0; i < count; ++i)
        if (notes[i].folderPlace == folderPlace)
            notes[i].folderPlace = 0;
}

}  // namespace

DWORD WINAPI RunEraseJob(LPVOID)
{
    bool allSucceeded = true;
    // Each drive's free-space clean, in the order of the selection, for the last words.
    DetailLines cleans;
    PathList* selection = g_eraseState.list;
    if (selection) {
        // Without memory for the notes, an item erased with its folder is reported missing.
        const int count = selection->count;
        UniqueMalloc<ContentNote> notes(
            static_cast<ContentNote*>(std::calloc(count > 0 ? count : 1, sizeof(ContentNote))));
        int place = 1;
        for (PathNode* node = selection->head; node; node = node->next, ++place) {
            if (g_eraseState.abort)
                continue;
            const bool noted = notes.get() && place <= count;
            // Read by the engine's own rules: Win32's would read a neighbour's attributes for a
            // name ending in a dot or a space.
            bool folder = SelectedPathIsFolder(node->path);
            if (folder && noted)
                NoteContentOf(node, place, notes.get());
            DriveCleanReport clean;
            const int result = ErasePath(node->path, &clean);
            cleans.AppendClean(clean);
            if (folder && noted && result != kErased)
                DropNotesOf(place, notes.get(), count);
            const bool erasedWithItsFolder = result == kPathMissing && noted && notes.get()[place - 1].folderPlace;
            if (erasedWithItsFolder)
                folder = notes.get()[place - 1].folder;
            if (result == kErased || erasedWithItsFolder)
                NotifyGone(node->path, folder);
            else
                allSucceeded = false;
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
