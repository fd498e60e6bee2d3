// A run's last steps in its view, once its job has returned: the words for what it came to,
// then the button becomes "Close", the dialog learns that the run has finished, and it is
// asked to close by itself (a full success) or the exclamation sounds (something could not be
// done).
#pragma once
#include "ProgressView.h"
#include "RunReport.h"

void ShowRunEnd(ProgressView& view, const RunResult& result);
