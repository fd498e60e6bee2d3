// What choosing the item does, for either menu: the confirmation and the erase run under the
// progress dialog; and the classic menu's InvokeCommand, which leads there.
#include "CommandInvocation.h"

#include <utility>

#include "CleanJob.h"
#include "Confirmation.h"
#include "EraseContextMenuObject.h"
#include "EraseRun.h"
#include "FlashSentence.h"
#include "ModuleText.h"
#include "ProgressDialog.h"
#include "TextIds.h"

namespace {

// One run at a time in the process, from the Yes until both its worker has freed it
// (g_jobRunning) and its dialog has ended (this flag, held by the command). A dialog may stay
// open on "Close" after its worker has ended; a second dialog meanwhile would stand beside it.
volatile LONG g_commandRunning;

bool EraseRunning()
{
    return g_commandRunning != 0 || g_jobRunning != 0;
}

// Both or neither: a command that gets the first but not the second gives the first back.
bool ClaimOneRun()
{
    if (InterlockedCompareExchange(&g_commandRunning, 1, 0) != 0)
        return false;
    if (InterlockedCompareExchange(&g_jobRunning, 1, 0) != 0) {
        InterlockedExchange(&g_commandRunning, 0);
        return false;
    }
    return true;
}

void TellStillRunning(HWND owner)
{
    // Without its words the notice is not shown: the command is refused all the same.
    const ModuleText caption(IDS_PRODUCT_CAPTION);
    const ModuleText notice(IDS_STILL_RUNNING);
    if (caption.Loaded() && notice.Loaded())
        MessageBoxW(owner, notice.Get(), caption.Get(), MB_OK | MB_ICONINFORMATION);
}

// The items' commands are the integer offsets 0 ("&Erase") and 1 ("Clean &free space"). A
// verb given as text is a pointer, and may end in any 16 bits, zero included, so it is never
// taken for an offset.
bool CommandAtOffset(LPCSTR verb, WORD offset)
{
    return IS_INTRESOURCE(verb) && LOWORD(reinterpret_cast<ULONG_PTR>(verb)) == offset;
}

// A question whose words the module's string table cannot give is not asked, and counts as No:
// nothing is erased without the whole question.
bool UserSaysYes(const PathList& selection, HWND owner, CommandKind kind)
{
    ModuleTexts texts;
    if (kind == CommandKind::CleanFreeSpace) {
        CleanConfirmationWords words;
        if (!LoadCleanConfirmationWords(texts, words))
            return false;
        CleanConfirmation question;
        ComposeCleanConfirmation(selection, words, question);
        if (!AppendFlashSentence(question.text, sizeof question.text / sizeof question.text[0], selection))
            return false;
        return MessageBoxW(owner, question.text, question.caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    ConfirmationWords words;
    if (!LoadConfirmationWords(texts, words))
        return false;
    Confirmation question;
    ComposeConfirmation(selection, words, question);
    if (!AppendFlashSentence(question.text, sizeof question.text / sizeof question.text[0], selection))
        return false;
    return MessageBoxW(owner, question.text, question.caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace

void RunCommand(PathList& selection, HWND owner, CommandKind kind)
{
    if (selection.count == 0)
        return;
    // The clean fills a drive from the folder it is given: never a folder inside one.
    if (kind == CommandKind::CleanFreeSpace && !EveryPathIsDriveRoot(selection))
        return;
    // The worker of an earlier run may outlive its dialog, and its dialog its worker.
    if (EraseRunning()) {
        TellStillRunning(owner);
        return;
    }
    if (!UserSaysYes(selection, owner, kind)) {
        Clear(selection);
        return;
    }
    // Another thread may have started a run while the question was open.
    if (!ClaimOneRun()) {
        TellStillRunning(owner);
        return;
    }
    // The run takes the selection over: the worker walks and clears it after the command has
    // returned and the selection's object may be gone.
    UniqueDialogRun run(NewDialogRun(kind));
    bool started = false;
    if (run) {
        run.get()->run.selection = std::move(selection);
        started = RunProgressDialog(owner, run);
        // No worker took the run: the selection comes back to its owner, as if nothing had
        // started.
        if (!started)
            selection = std::move(run.get()->run.selection);
    }
    // A run no worker took (none without memory for it) ends here, and the claim with it.
    if (!started) {
        run.reset();
        InterlockedExchange(&g_jobRunning, 0);
    }
    InterlockedExchange(&g_commandRunning, 0);
}

STDMETHODIMP EraseContextMenuObject::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    if (CommandAtOffset(info->lpVerb, 0))
        RunCommand(m_selection, info->hwnd, CommandKind::Erase);
    else if (CommandAtOffset(info->lpVerb, 1))
        RunCommand(m_selection, info->hwnd, CommandKind::CleanFreeSpace);
    return S_OK;
}
