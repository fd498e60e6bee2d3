#include "EraseJob.h"

#include <shlobj.h>

#include <cstdlib>
#include <cwchar>

#include "CleanJob.h"
#include "DeviceKind.h"
#include "EngineTestHooks.h"
#include "EraseRun.h"
#include "FolderWalker.h"
#include "FreeSpaceClean.h"
#include "Owners.h"
#include "PathList.h"
#include "RunReport.h"
#include "SelectedPath.h"
#include "Settings.h"

namespace {

void NotifyGone(const wchar_t* path, bool folder)
{
    const LONG event = folder ? SHCNE_RMDIR : SHCNE_DELETE;
    if (g_engineTestHooks.shellNotified)
        g_engineTestHooks.shellNotified(g_engineTestHooks.context, event, path);
    SHChangeNotify(event, SHCNF_PATHW, path, nullptr);
}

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
    for (PathNode* node = folderNode->next.get(); node; node = node->next.get(), ++place) {
        SelectedItem item;
        if (!notes[place - 1].folderPlace && LiesInside(node->path, folder) &&
            LookUpSelected(node->path, item) != PathKind::Missing)
            notes[place - 1] = ContentNote{folderPlace, item.kind != PathKind::File};
    }
}

void DropNotesOf(int folderPlace, ContentNote* notes, int count)
{
    for (int i = 0; i < count; ++i)
        if (notes[i].folderPlace == folderPlace)
            notes[i].folderPlace = 0;
}

}  // namespace

RunResult RunEraseJob(EraseRun& run)
{
    bool allSucceeded = true;
    // Each drive's free-space clean, in the order of the selection, then the flash volumes'
    // notes, for the last words.
    RunResult result;
    // The device of each selected item's volume, asked once per volume for the whole run.
    VolumeKinds devices;
    PathList* selection = &run.selection;
    {  // the notes go with the walk over the selection
        // Without memory for the notes, an item erased with its folder is reported missing.
        const int count = selection->count;
        UniqueMalloc<ContentNote> notes(
            static_cast<ContentNote*>(std::calloc(count > 0 ? count : 1, sizeof(ContentNote))));
        int place = 1;
        for (PathNode* node = selection->head.get(); node; node = node->next.get(), ++place) {
            if (run.control.Aborted())
                continue;
            const bool noted = notes.get() && place <= count;
            // Looked up once: what is noted for, erased and named to the shell is what this
            // lookup found.
            SelectedItem item;
            const PathKind kind = LookUpSelected(node->path, item);
            const bool folder = kind == PathKind::Folder || kind == PathKind::Drive;
            if (folder && noted)
                NoteContentOf(node, place, notes.get());
            DriveCleanReport clean;
            const PathResult erased = EraseSelected(item, node->path, run.control, &clean, devices.For(node->path));
            result.cleans.Append(clean);
            if (folder && noted && !erased.Erased())
                DropNotesOf(place, notes.get(), count);
            const bool erasedWithItsFolder =
                erased.kind == PathKind::Missing && noted && notes.get()[place - 1].folderPlace;
            if (erased.Erased() || erasedWithItsFolder)
                NotifyGone(node->path, erasedWithItsFolder ? notes.get()[place - 1].folder : folder);
            else
                allSucceeded = false;
        }
        Clear(*selection);
    }
    // After the other lines, one for each flash volume the run reached: its own words on what
    // the erase could do there.
    for (size_t i = 0; i < devices.Count(); ++i) {
        wchar_t note[MAX_PATH + 160];
        if (ComposeFlashNote(devices.At(i), PassCountSetting, note, sizeof note / sizeof note[0]))
            result.notes.Append(note);
    }

    if (run.control.Aborted())
        result.outcome = RunOutcome::EraseAborted;
    else
        result.outcome = allSucceeded ? RunOutcome::AllErased : RunOutcome::SomeNotErased;
    result.failed = !allSucceeded;
    return result;
}

RunResult RunJobOfItsKind(EraseRun& run)
{
    return run.kind == RunKind::CleanFreeSpace ? RunCleanJob(run) : RunEraseJob(run);
}
