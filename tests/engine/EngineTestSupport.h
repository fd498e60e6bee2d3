// Shared pieces of the engine's tests: a progress view that records every call in order
// and answers questions as the test says, the engine's test hook feeding the same record,
// and the scratch folder every engine test works in.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EngineTestHooks.h"
#include "EraseJob.h"
#include "EraseRun.h"
#include "RunEnd.h"
#include "ProgressView.h"
#include "ScratchFolder.h"
#include "Settings.h"

class RecordingView final : public ProgressView {
public:
    // Every call and hook event, in order: "status:<text>", "detail:<text>", "cancel:<text>",
    // "hide", "show", "ask:<text>|<caption>", "close", "notify:<event>:<path>",
    // "sound:<name>"; "cancel:", "close" and "sound:" note whether the run has told the view
    // that it finished, as " finished=<0|1>".
    std::vector<std::wstring> calls;
    std::deque<int> answers;  // AskYesNo answers in order; none left means 0 (no box shown)
    bool finished = false;    // RunFinished came
    std::function<void(const wchar_t*)> onDetail;  // runs after a detail text is recorded
    // Progress reports apart from calls, so that the sequences of texts stay as they were;
    // each with the tick count it came at.
    struct Progress {
        uint64_t done, total;
        ULONGLONG at;
    };
    std::vector<Progress> progress;

    void SetStatusText(const wchar_t* text) override { calls.push_back(L"status:" + std::wstring(text)); }
    void SetDetailText(const wchar_t* text) override
    {
        calls.push_back(L"detail:" + std::wstring(text));
        if (onDetail)
            onDetail(text);
    }
    void SetCancelText(const wchar_t* text) override
    {
        calls.push_back(L"cancel:" + std::wstring(text) + Finished());
    }
    void HideDialog() override { calls.push_back(L"hide"); }
    void ShowDialog() override { calls.push_back(L"show"); }
    int AskYesNo(const wchar_t* text, const wchar_t* caption) override
    {
        calls.push_back(L"ask:" + std::wstring(text) + L"|" + caption);
        if (answers.empty())
            return 0;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void RequestClose() override { calls.push_back(L"close" + Finished()); }
    void SetProgress(uint64_t done, uint64_t total) override { progress.push_back({done, total, GetTickCount64()}); }
    void RunFinished() override { finished = true; }

    std::wstring Finished() const { return finished ? L" finished=1" : L" finished=0"; }

    // The calls that start with prefix, in order.
    std::vector<std::wstring> Only(const std::wstring& prefix) const
    {
        std::vector<std::wstring> out;
        for (const auto& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }
};

// Passes, blocks, notifications and sounds as the engine's test hook reports them.
struct HookRecord {
    RecordingView* view = nullptr;
    std::vector<unsigned> passes;
    std::vector<std::pair<uint64_t, uint32_t>> blocks;
    std::function<void(const wchar_t*, unsigned)> onPass;
    std::function<void(uint64_t, uint32_t)> onBlock;  // runs after a block is recorded
    std::function<void(const wchar_t*)> onFolderMarked;
    std::function<void(HANDLE, ACCESS_MASK, ULONG)> onOpened;
    std::function<void(HANDLE, HANDLE)> onRenaming;

    void Install()
    {
        g_engineTestHooks.context = this;
        g_engineTestHooks.passFlushed = [](void* c, const wchar_t* path, unsigned pass) {
            auto* self = static_cast<HookRecord*>(c);
            self->passes.push_back(pass);
            if (self->onPass)
                self->onPass(path, pass);
        };
        g_engineTestHooks.blockWritten = [](void* c, uint64_t position, uint32_t length) {
            auto* self = static_cast<HookRecord*>(c);
            self->blocks.emplace_back(position, length);
            if (self->onBlock)
                self->onBlock(position, length);
        };
        g_engineTestHooks.folderMarked = [](void* c, const wchar_t* path) {
            auto* self = static_cast<HookRecord*>(c);
            if (self->onFolderMarked)
                self->onFolderMarked(path);
        };
        g_engineTestHooks.itemOpened = [](void* c, HANDLE handle, ACCESS_MASK access, ULONG share) {
            auto* self = static_cast<HookRecord*>(c);
            if (self->onOpened)
                self->onOpened(handle, access, share);
        };
        g_engineTestHooks.renaming = [](void* c, HANDLE item, HANDLE folder) {
            auto* self = static_cast<HookRecord*>(c);
            if (self->onRenaming)
                self->onRenaming(item, folder);
        };
        g_engineTestHooks.shellNotified = [](void* c, LONG event, const wchar_t* path) {
            auto* self = static_cast<HookRecord*>(c);
            if (self->view)
                self->view->calls.push_back(L"notify:" + std::to_wstring(event) + L":" + path);
        };
        g_engineTestHooks.soundStarted = [](void* c, const wchar_t* sound) {
            auto* self = static_cast<HookRecord*>(c);
            if (self->view)
                self->view->calls.push_back(L"sound:" + std::wstring(sound) + self->view->Finished());
        };
    }
    static void Remove() { g_engineTestHooks = EngineTestHooks{}; }
};

// Every test gets a fresh scratch folder with a work folder in it, a fresh current directory
// (where the fixed name lands), a recording view, the hook, a fresh run of its own that shows
// itself in that view, and the automatic setting.
class EngineTest : public ScratchTest {
protected:
    EngineTest() : ScratchTest(L"nimbrel-engine-") {}

    void SetUp() override
    {
        ScratchTest::SetUp();
        if (HasFatalFailure())
            return;
        work = root + L"\\work";
        ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
        StartRun();
        PassCountSetting = 0;
        hooks.view = &view;
        hooks.Install();
    }

    void TearDown() override
    {
        HookRecord::Remove();
        m_run.reset();
        PassCountSetting = 0;
        ScratchTest::TearDown();
    }

    // A fresh run in place of the test's run (not aborted, nothing selected, the view's
    // finished mark cleared); what the earlier one held goes with it.
    void StartRun()
    {
        m_run.reset();
        m_run.emplace(RunKind::Erase, view);
        view.finished = false;
    }
    EraseRun& Run() { return *m_run; }
    RunControl& Control() { return m_run->control; }
    // The erase job over the run's selection, and its end in the view, as the dialog's worker
    // has them.
    void RunEraseJobToItsEnd() { ShowRunEnd(view, RunEraseJob(Run())); }

    std::wstring Path(const std::wstring& relative) const { return work + L"\\" + relative; }
    void MakeFolder(const std::wstring& relative) { ASSERT_TRUE(CreateDirectoryW(Path(relative).c_str(), nullptr)); }
    void MakeFile(const std::wstring& relative, const std::string& text = "content")
    {
        ASSERT_TRUE(WriteText(Path(relative), text));
    }

    std::wstring work;
    RecordingView view;
    HookRecord hooks;

private:
    std::optional<EraseRun> m_run;
};
