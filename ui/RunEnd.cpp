#include "RunEnd.h"

#include <cwchar>

#include "RunWords.h"
#include "SelectedPath.h"

namespace {

void AppendClean(DetailLines& lines, const DriveCleanReport& clean)
{
    const wchar_t* words = CleanWords(clean.outcome);
    if (!words)
        return;
    wchar_t line[kNtPathCapacity + 80];
    std::swprintf(line, sizeof line / sizeof line[0], words, clean.drive);
    lines.Append(line);
    if (clean.quotaLimited) {
        std::swprintf(line, sizeof line / sizeof line[0], kQuotaWords, clean.drive);
        lines.Append(line);
    }
}

// The detail box: the lead line (when there is one), then each drive's clean, then the notes,
// each on a line of its own.
void ShowDetail(ProgressView& view, const RunResult& result)
{
    const wchar_t* lead = LeadDetailWords(result.outcome);
    DetailLines after;
    for (size_t i = 0; i < result.cleans.Count(); ++i)
        AppendClean(after, result.cleans.At(i));
    if (result.notes.Text())
        after.Append(result.notes.Text());
    if (!after.Text()) {
        view.SetDetailText(lead);
        return;
    }
    DetailLines all;
    if (*lead)
        all.Append(lead);
    all.Append(after.Text());
    view.SetDetailText(all.Text() ? all.Text() : after.Text());
}

bool ClosesByItself(RunOutcome outcome)
{
    return outcome == RunOutcome::AllErased || outcome == RunOutcome::AllCleaned;
}

}  // namespace

void ShowRunEnd(ProgressView& view, const RunResult& result)
{
    view.SetStatusText(StatusWords(result.outcome));
    ShowDetail(view, result);
    view.SetCancelText(kCloseWords);
    view.RunFinished();
    if (ClosesByItself(result.outcome))
        view.RequestClose();
    else if (result.failed)
        PlayExclamation();
}
