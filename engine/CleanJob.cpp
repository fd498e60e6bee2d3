#include "CleanJob.h"

#include "EraseRun.h"
#include "FreeSpaceClean.h"
#include "HeldFolder.h"
#include "Owners.h"
#include "RunReport.h"
#include "SelectedPath.h"

namespace {

// One selected drive: its root resolved by the engine's own rules, held, and its free space
// cleaned through that handle. A path that does not resolve to a root is never cleaned: the
// fill files would go into whatever folder it names, and fill the drive from there.
void CleanSelectedDrive(const wchar_t* path, RunControl& control, DriveCleanReport& report)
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
    if (control.Aborted()) {
        ReportClean(report, selected.display, CleanOutcome::Aborted);
        return;
    }
    CleanDrive(selected.nt, selected.display, control, report);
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

RunResult RunCleanJob(EraseRun& run)
{
    bool allCleaned = true;
    bool anyFailed = false;
    RunResult result;
    // A drive whose turn comes after a Cancel is named too: its free space was not cleaned,
    // and the user should not have to guess which drives were.
    for (PathNode* node = run.selection.head.get(); node; node = node->next.get()) {
        DriveCleanReport report;
        CleanSelectedDrive(node->path, run.control, report);
        result.cleans.Append(report);
        allCleaned = allCleaned && report.outcome == CleanOutcome::Finished;
        anyFailed = anyFailed || IsFailure(report.outcome);
    }
    Clear(run.selection);

    if (run.control.Aborted())
        result.outcome = RunOutcome::CleanAborted;
    else
        result.outcome = allCleaned ? RunOutcome::AllCleaned : RunOutcome::NotCleanedEverywhere;
    result.failed = anyFailed;
    return result;
}
