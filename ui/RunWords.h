// The words of a run's end in the progress dialog, in one place: the status line for each
// outcome, the detail's first line, each drive's clean, and the dialog's own texts. Formats
// take the drive (as shown, C:\ or \\server\share\) for their one %ls.
#pragma once
#include "FreeSpaceClean.h"
#include "RunReport.h"

// The status line for what the run came to.
const wchar_t* StatusWords(RunOutcome outcome);
// The detail's first line, before the drives' lines; empty when there is none.
const wchar_t* LeadDetailWords(RunOutcome outcome);
// What a drive's free-space clean came to, as a format; null where no clean was due.
const wchar_t* CleanWords(CleanOutcome outcome);
// After a drive's line, when quotas kept part of its free space out of reach: a format.
extern const wchar_t kQuotaWords[];
// The button once the run has ended.
extern const wchar_t kCloseWords[];
// The status line when no worker could be started.
extern const wchar_t kNotStartedWords[];
