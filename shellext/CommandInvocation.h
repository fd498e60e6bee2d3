// The one road both menus take once the user has chosen "Erase": the classic item
// (IContextMenu::InvokeCommand) and the command of Windows 11's first menu
// (IExplorerCommand::Invoke) each hand their selection and their owner window to it.
#pragma once
#include <windows.h>

#include "PathList.h"

// Asks the user about selection (owned by owner), then erases it under the progress dialog,
// one run at a time in the process. What is left of selection afterwards:
// - Yes and a run started: nothing; the run has taken the paths over (its worker may still
//   walk them after this returns).
// - No (or a question that could not be shown): nothing; the paths were discarded.
// - Another run still going, or no dialog could be opened: every path, as it was.
// An empty selection shows nothing.
void RunEraseCommand(PathList& selection, HWND owner);
