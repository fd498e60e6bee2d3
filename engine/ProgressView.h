// The erase engine's only way to the progress dialog. The dialog provides the real view, and
// each run carries the view it shows itself in; tests give a run a recording one. Each text operation returns only after the view
// has taken its own copy of the text.
#pragma once
#include <cstdint>

class ProgressView {
public:
    virtual void SetStatusText(const wchar_t* text) = 0;
    virtual void SetDetailText(const wchar_t* text) = 0;
    virtual void SetCancelText(const wchar_t* text) = 0;
    virtual void HideDialog() = 0;
    virtual void ShowDialog() = 0;
    // A Yes/No question with a warning icon: IDYES, IDNO, or 0 when no box could be shown.
    virtual int AskYesNo(const wchar_t* text, const wchar_t* caption) = 0;
    // Queues the dialog's Cancel command and returns at once.
    virtual void RequestClose() = 0;
    // How far the work in progress has come: done bytes of total. Reported at its start
    // (0), at most about ten times a second during it, and where it ended; the view scales
    // the counts to what it shows and may drop a report that changes nothing there.
    virtual void SetProgress(uint64_t done, uint64_t total) = 0;
    // The run has written its last words: from now on Cancel closes the dialog. Returns once
    // the dialog knows it; a run that is told nothing more is not touched by the dialog again.
    virtual void RunFinished() = 0;

protected:
    ~ProgressView() = default;
};

// A view without a window: its text operations do nothing and its question is never answered
// Yes. A view that wants only some of the calls overrides those.
class SilentProgressView : public ProgressView {
public:
    void SetStatusText(const wchar_t*) override {}
    void SetDetailText(const wchar_t*) override {}
    void SetCancelText(const wchar_t*) override {}
    void HideDialog() override {}
    void ShowDialog() override {}
    int AskYesNo(const wchar_t*, const wchar_t*) override { return 0; }
    void RequestClose() override {}
    void SetProgress(uint64_t, uint64_t) override {}
    void RunFinished() override {}
};
