#include "EraseState.h"
#include "ProgressView.h"

EraseState g_eraseState;
volatile LONG g_jobRunning;

namespace {

class NoWindowView final : public ProgressView {
public:
    void SetStatusText(const wchar_t*) override {}
    void SetDetailText(const wchar_t*) override {}
    void SetCancelText(const wchar_t*) override {}
    void HideDialog() override {}
    void ShowDialog() override {}
    int AskYesNo(const wchar_t*, const wchar_t*) override { return 0; }
    void RequestClose() override {}
    void SetProgress(uint64_t, uint64_t) override {}
};

NoWindowView g_noWindowView;
ProgressView* g_currentView = &g_noWindowView;

}  // namespace

ProgressView& CurrentProgressView()
{
    return *g_currentView;
}

void SetProgressView(ProgressView* view)
{
    g_currentView = view ? view : &g_noWindowView;
}
