// The one road both menus take once the user has chosen "Erase": the classic item
// (IContextMenu::InvokeCommand) and the command of Windows 11's first menu
// (IExplorerCommand::Invoke) each hand their selection and their owner window to it. The
// classic menu's "Clean free space" of drives takes the same road with a question and a
// job of its own.
#pragma once
#include <windows.h>

#include "EraseRun.h"
#include "PathList.h"

// What a command runs once the user has said Yes: the kind of run it starts.
using CommandKind = RunKind;

// Asks the user about selection (owned by owner), then erases it under the progress dialog,
// one run at a time in the process. What is left of selection afterwards:
// - Yes and a run started: nothing; the run has taken the paths over (its worker may still
//   walk them after this returns).
// - No (or a question that could not be shown): nothing; the paths were discarded.
// - Another run still going, or no dialog could be opened: every path, as it was.
// An empty selection shows nothing. A clean of anything but drive roots shows nothing either
// and leaves the selection as it was.
// Only one run of either kind goes at a time in the process.
void RunCommand(PathList& selection, HWND owner, CommandKind kind);

inline void RunEraseCommand(PathList& selection, HWND owner)
{
    RunCommand(selection, owner, CommandKind::Erase);
}
