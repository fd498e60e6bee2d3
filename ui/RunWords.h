// Which words of the string table (resources/Texts.rc) tell a run's end in the progress
// dialog: the status line for each outcome, the detail's first line and each drive's clean.
// Formats take the drive (as shown, C:\ or \\server\share\) for their one %ls. The callers
// load the texts by these ids (base/ModuleText.h); the dialog's own texts have fixed ids
// (IDS_CLOSE, IDS_STATUS_NOT_STARTED, IDS_CLEAN_QUOTA).
#pragma once
#include <windows.h>

#include "FreeSpaceClean.h"
#include "RunReport.h"

// The status line for what the run came to.
UINT StatusWords(RunOutcome outcome);
// The detail's first line, before the drives' lines; 0 when there is none.
UINT LeadDetailWords(RunOutcome outcome);
// What a drive's free-space clean came to, as a format; 0 where no clean was due.
UINT CleanWords(CleanOutcome outcome);
