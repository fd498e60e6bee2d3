#include "RunWords.h"

const wchar_t kQuotaWords[] = L"Disk quotas kept part of the free space of %ls out of reach.";
const wchar_t kCloseWords[] = L"Close";
const wchar_t kNotStartedWords[] = L"The erase could not be started.";

const wchar_t* StatusWords(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::AllErased:
        return L"All selected objects have been erased.";
    case RunOutcome::SomeNotErased:
        return L"Erasing completed.";
    case RunOutcome::EraseAborted:
        return L"Erasing has been aborted.";
    case RunOutcome::AllCleaned:
        return L"The free space has been cleaned.";
    case RunOutcome::NotCleanedEverywhere:
        return L"The free space could not be cleaned everywhere.";
    case RunOutcome::CleanAborted:
        return L"Cleaning the free space has been aborted.";
    }
    return L"";
}

const wchar_t* LeadDetailWords(RunOutcome outcome)
{
    return outcome == RunOutcome::SomeNotErased ? L"Some of selected objects couldn't be erased." : L"";
}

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
