// The erase job: what the worker thread of an erase run does with the run's selection.
#pragma once
#include "EraseRun.h"
#include "RunReport.h"

// Erases the run's selection item by item, in order, until the run is aborted, and empties
// the selection. Returns what the run came to; the words are left to the dialog.
RunResult RunEraseJob(EraseRun& run);

// The job of the run's kind: RunEraseJob, or RunCleanJob for a clean of free space. A run of
// one kind never runs the other's job.
RunResult RunJobOfItsKind(EraseRun& run);
