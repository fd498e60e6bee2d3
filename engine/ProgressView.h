// The erase engine's only way to the progress dialog. The dialog provides the real view;
// tests put a recording one in its place. Each text operation returns only after the view
// has taken its own copy of the text.
#pragma once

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

protected:
    ~ProgressView() = default;
};

// The view the engine talks to. Until one is set, a view without a window is used: its
// text operations do nothing and its question is never answered Yes.
ProgressView& CurrentProgressView();
void SetProgressView(ProgressView* view);
