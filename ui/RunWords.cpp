/*
 * Maps a run's outcome, and each drive's free-space clean outcome, to the string-table ids that
 * callers load; 0 stands for no text.
 */
#include "RunWords.h"

#include "TextIds.h"

UINT StatusWords(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::AllErased:
        return IDS_STATUS_ALL_ERASED;
    case RunOutcome::SomeNotErased:
        return IDS_STATUS_SOME_NOT_ERASED;
    case RunOutcome::EraseAborted:
        return IDS_STATUS_ERASE_ABORTED;
    case RunOutcome::AllCleaned:
        return IDS_STATUS_ALL_CLEANED;
    case RunOutcome::NotCleanedEverywhere:
        return IDS_STATUS_NOT_CLEANED_EVERYWHERE;
    case RunOutcome::CleanAborted:
        return IDS_STATUS_CLEAN_ABORTED;
    }
    // An outcome value outside the listed cases falls out of the switch and gets 0, so no status
    // text is shown.
    return 0;
}

UINT LeadDetailWords(RunOutcome outcome)
{
    // Only SomeNotErased has a lead line; every other outcome gives 0, and the detail starts with
    // the drives' lines.
    return outcome == RunOutcome::SomeNotErased ? IDS_DETAIL_SOME_NOT_ERASED : 0;
}

UINT CleanWords(CleanOutcome outcome)
{
    switch (outcome) {
    case CleanOutcome::Finished:
        return IDS_CLEAN_FINISHED;
    case CleanOutcome::Aborted:
        return IDS_CLEAN_ABORTED;
    case CleanOutcome::CouldNotStart:
        return IDS_CLEAN_COULD_NOT_START;
    case CleanOutcome::FailedPartway:
        return IDS_CLEAN_FAILED_PARTWAY;
    case CleanOutcome::NetworkDrive:
        return IDS_CLEAN_NETWORK_DRIVE;
    case CleanOutcome::OpticalDrive:
        return IDS_CLEAN_OPTICAL_DRIVE;
    case CleanOutcome::ReadOnlyDrive:
        return IDS_CLEAN_READ_ONLY_DRIVE;
    case CleanOutcome::CannotOpen:
        return IDS_CLEAN_CANNOT_OPEN;
    case CleanOutcome::FilesLeft:
        return IDS_CLEAN_FILES_LEFT;
    // NotRun leaves the switch and reaches the 0 below, because that drive had no clean due.
    case CleanOutcome::NotRun:
        break;
    }
    return 0;
}
