#include "CleanJob.h"

#include "EraseState.h"
#include "FreeSpaceClean.h"
#include "HeldFolder.h"
#include "Owners.h"
#include "ProgressView.h"
#include "RunReport.h"
#include "SelectedPath.h"

namespace {

// One selected drive: its root resolved by the engine's own rules, held, and its free space
// cleaned through that handle. A path that does not resolve to a root is never cleaned: the
// fill files would go into whatever folder it names, and fill the drive from there.
void CleanSelectedDrive(const wchar_t* path, DriveCleanReport& report)
{
    SelectedPath selected;
    if (!ResolveSelectedPath(path, selected)) {
        ReportClean(report, path, CleanOutcome::CannotOpen);
        return;
    }
    if (!selected.root) {
        ReportClean(report, path, CleanOutcome::CouldNotStart);
        return;
    }
    if (g_eraseState.abort) {
        ReportClean(report, selected.display, CleanOutcome::Aborted);
        return;
    }
    CleanDrive(selected.nt, selected.display, report);
}

bool IsFailure(CleanOutcome outcome)
{
    return outcome != CleanOutcome::Finished && outcome != CleanOutcome::Aborted;
}

}  // namespace

bool EveryPathIsDriveRoot(const PathList& list)
{
    if (list.count == 0 || !list.head)
        return false;
    for (const PathNode* node = list.head.get(); node; node = node->next.get()) {
        SelectedPath selected;
        if (!ResolveSelectedPath(node->path, selected) || !selected.root)
            return false;
    }
    return true;
}

DWORD WINAPI RunCleanJob(LPVOID)
{
    bool allCleaned = true;
    bool anyFailed = false;
    DetailLines lines;
    PathList* selection = g_eraseState.list;
    if (selection) {
        // A drive whose turn comes after a Cancel is named too: its free space was not
        // cleaned, and the user should not have to guess which drives were.
        for (PathNode* node = selection->head.get(); node; node = node->next.get()) {
            DriveCleanReport report;
            CleanSelectedDrive(node->path, report);
            lines.AppendClean(report);
            allCleaned = allCleaned && report.outcome == CleanOutcome::Finished;
            anyFailed = anyFailed || IsFailure(report.outcome);
        }
        Clear(*selection);
    }

    ProgressView& view = CurrentProgressView();
    const bool aborted = g_eraseState.abort != 0;
    if (aborted)
        view.SetStatusText(L"Cleaning the free space has been aborted.");
    else if (allCleaned)
        view.SetStatusText(L"The free space has been cleaned.");
    else
        view.SetStatusText(L"The free space could not be cleaned everywhere.");
    lines.ShowAfter(view, L"");
    EndRun(view, !aborted && allCleaned, anyFailed);
    return 0;
}
