/*
 * Writes a run's end into a ProgressView: the status words, the detail lines, and the button's
 * close text. It then reports the run finished and either asks the view to close or plays a
 * warning sound. The detail box lists an optional lead line, each drive clean's line and quota
 * note, and the run's notes.
 */
#include "RunEnd.h"

#include <cwchar>

#include "ModuleText.h"
#include "RunWords.h"
#include "SelectedPath.h"
#include "TextIds.h"

namespace {

void AppendClean(DetailLines& lines, const DriveCleanReport& clean)
{
    const UINT words = CleanWords(clean.outcome);
    if (!words)
        return;
    wchar_t line[kNtPathCapacity + 80];
    const ModuleText format(words);
    if (format.Loaded()) {
        std::swprintf(line, sizeof line / sizeof line[0], format.Get(), clean.drive);
        lines.Append(line);
    }
    if (!clean.quotaLimited)
        return;
    const ModuleText quota(IDS_CLEAN_QUOTA);
    if (quota.Loaded()) {
        std::swprintf(line, sizeof line / sizeof line[0], quota.Get(), clean.drive);
        lines.Append(line);
    }
}

// The detail box: the lead line (when there is one), then each drive's clean, then the notes,
// each on a line of its own.
void ShowDetail(ProgressView& view, const RunResult& result)
{
    const UINT leadId = LeadDetailWords(result.outcome);
    const ModuleText leadText(leadId);
    const wchar_t* lead = leadId ? leadText.Get() : L"";
    DetailLines after;
    for (size_t i = 0; i < result.cleans.Count(); ++i)
        AppendClean(after, result.cleans.At(i));
    if (result.notes.Text())
        after.Append(result.notes.Text());
    // With no clean or note lines, only the lead is written, which is an empty string when the
    // outcome has no lead.
    if (!after.Text()) {
        view.SetDetailText(lead);
        return;
    }
    DetailLines all;
    if (*lead)
        all.Append(lead);
    all.Append(after.Text());
    // If the combined text is empty, the clean and note lines are shown without the lead.
    view.SetDetailText(all.Text() ? all.Text() : after.Text());
}

bool ClosesByItself(RunOutcome outcome)
{
    // Only full success closes the dialog by itself.
    return outcome == RunOutcome::AllErased || outcome == RunOutcome::AllCleaned;
}

}  // namespace

void ShowRunEnd(ProgressView& view, const RunResult& result)
{
    view.SetStatusText(ModuleText(StatusWords(result.outcome)).Get());
    ShowDetail(view, result);
    view.SetCancelText(ModuleText(IDS_CLOSE).Get());
    // RunFinished comes before RequestClose: with DialogProgressView, a Cancel that reaches the
    // dialog before it has marked the run finished would abort the run instead of closing the
    // dialog.
    view.RunFinished();
    if (ClosesByItself(result.outcome))
        view.RequestClose();
    else if (result.failed)
        PlayExclamation();
}
