// Shared pieces of the engine's tests: a progress view that records every call in order
// and answers questions as the test says, the engine's test hook feeding the same record,
// and a scratch folder with small file helpers.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "EngineTestHooks.h"
#include "EraseState.h"
#include "ProgressView.h"
#include "Settings.h"

class RecordingView final : public ProgressView {
public:
    // Every call and hook event, in order: "status:<text>", "detail:<text>", "cancel:<text>",
    // "hide", "show", "ask:<text>|<caption>", "close", "notify:<event>:<path>",
    // "sound:<name>"; "close" and "sound:" note the finished flag as " finished=<0|1>".
    std::vector<std::wstring> calls;
    std::deque<int> answers;  // AskYesNo answers in order; none left means 0 (no box shown)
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

    static std::wstring Finished() { return g_eraseState.finished ? L" finished=1" : L" finished=0"; }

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
        g_engineTestHooks.shellNotified = [](void* c, LONG event, const wchar_t* path) {
            auto* self = static_cast<HookRecord*>(c);
            if (self->view)
                self->view->calls.push_back(L"notify:" + std::to_wstring(event) + L":" + path);
        };
        g_engineTestHooks.soundStarted = [](void* c, const wchar_t* sound) {
            auto* self = static_cast<HookRecord*>(c);
            if (self->view)
                self->view->calls.push_back(L"sound:" + std::wstring(sound) + RecordingView::Finished());
        };
    }
    static void Remove() { g_engineTestHooks = EngineTestHooks{}; }
};

// Small file helpers over the real file system.
inline bool WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

inline bool WriteText(const std::wstring& path, const std::string& text)
{
    return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The whole content, read with every kind of sharing so that it works while the engine
// holds the file open; empty with ok false when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::wstring& path, bool* ok = nullptr)
{
    std::vector<uint8_t> out;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ok)
        *ok = file != INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return out;
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    out.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < out.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1 << 24));
        DWORD got = 0;
        if (!ReadFile(file, out.data() + done, chunk, &got, nullptr) || got == 0)
            break;
        done += got;
    }
    CloseHandle(file);
    return out;
}

inline std::string ReadText(const std::wstring& path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 7)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9));
    return bytes;
}

// Removes a tree with plain Win32 calls, read-only attributes cleared first.
inline void RemoveTree(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..")
                    RemoveTree(path + L"\\" + name);
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
    }
    RemoveDirectoryW(path.c_str());
}

// Every test gets a fresh scratch folder, a fresh current directory (where the fixed name
// lands), a recording view, the hook, a clean EraseState and the automatic setting.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        root = std::wstring(temp) + L"nimbrel-engine-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++counter);
        ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr)) << GetLastError();
        work = root + L"\\work";
        cwd = root + L"\\cwd";
        ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(cwd.c_str(), nullptr));
        GetCurrentDirectoryW(MAX_PATH, previousDirectory);
        ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
        g_eraseState = EraseState{};
        PassCountSetting = 0;
        SetProgressView(&view);
        hooks.view = &view;
        hooks.Install();
    }

    void TearDown() override
    {
        HookRecord::Remove();
        SetProgressView(nullptr);
        g_eraseState = EraseState{};
        PassCountSetting = 0;
        SetCurrentDirectoryW(previousDirectory);
        RemoveTree(L"\\\\?\\" + root);  // long-path form: some tests go past 259 characters
    }

    std::wstring Path(const std::wstring& relative) const { return work + L"\\" + relative; }
    void MakeFolder(const std::wstring& relative) { ASSERT_TRUE(CreateDirectoryW(Path(relative).c_str(), nullptr)); }
    void MakeFile(const std::wstring& relative, const std::string& text = "content")
    {
        ASSERT_TRUE(WriteText(Path(relative), text));
    }

    std::wstring root, work, cwd;
    wchar_t previousDirectory[MAX_PATH] = {};
    RecordingView view;
    HookRecord hooks;
};
