// The first menu's command and the classic item share one road: given the same selection
// from the shell's data object, both hand the run the same paths in the same order, the
// command in the order of its item array.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <thread>

#include "ExplorerCommand.h"
#include "HandlerFixtures.h"
#include "ModuleServices.h"
#include "ProgressDialog.h"
#include "ScratchFolder.h"
#include "ScriptedJobs.h"
#include "ShellItems.h"
#include "WindowDriver.h"

namespace {

bool IsQuestion(HWND window)
{
    return IsMessageBox(window) && WindowText(window).rfind(L"Nimbrel Obliva - selected ", 0) == 0;
}

class SharedRoad : public ScratchTest {
protected:
    SharedRoad() : ScratchTest(L"nimbrel-road2") {}

    void SetUp() override
    {
        ScratchTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_NE(EraseModule(), nullptr);
        SetModuleInstance(EraseModule());
        scripted::Current().Reset();
        g_jobRunning = 0;
        scripted::Use(scripted::Succeeds);
    }
    void TearDown() override
    {
        WaitUntil([] { return g_jobRunning == 0; }, 30000);
        scripted::Use(nullptr);
        CoUninitialize();
        ScratchTest::TearDown();
    }

    // Runs call while a second thread answers the question with Yes; the paths the run read.
    static std::vector<std::wstring> PathsOfARun(const std::function<void()>& call)
    {
        scripted::Current().Reset();
        std::thread driver([] {
            HWND box = WaitForOwnDialog(IsQuestion, 30000);
            if (box)
                PostMessageW(box, WM_COMMAND, IDYES, 0);
        });
        call();
        driver.join();
        WaitUntil([] { return g_jobRunning == 0; }, 30000);
        return scripted::Current().pathsRead;
    }
};

TEST_F(SharedRoad, BothMenusHandTheRunTheSelectionInItsOrder)
{
    std::vector<std::wstring> paths;
    for (const wchar_t* name : {L"c.txt", L"a.txt", L"b folder"}) {
        paths.push_back(root + L"\\" + name);
        if (name[0] == L'b')
            ASSERT_TRUE(CreateDirectoryW(paths.back().c_str(), nullptr));
        else
            ASSERT_TRUE(WriteText(paths.back(), "content"));
    }
    const UniqueCom<IDataObject> data = ShellDataObject(paths);
    ASSERT_TRUE(data);

    Handler classic;
    ASSERT_EQ(classic.init->Initialize(nullptr, data.get(), nullptr), S_OK);
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.lpVerb = MAKEINTRESOURCEA(0);
    const std::vector<std::wstring> classicRun =
        PathsOfARun([&] { EXPECT_EQ(classic.menu->InvokeCommand(&info), S_OK); });

    IExplorerCommand* made = nullptr;
    ASSERT_EQ(CreateEraseExplorerCommand(nullptr, IID_IExplorerCommand, reinterpret_cast<void**>(&made)), S_OK);
    const UniqueCom<IExplorerCommand> command(made);
    const ItemArray fromData = ArrayFromDataObject(data.get());
    ASSERT_TRUE(fromData);
    const std::vector<std::wstring> commandRun =
        PathsOfARun([&] { EXPECT_EQ(command.get()->Invoke(fromData.get(), nullptr), S_OK); });

    ASSERT_EQ(classicRun.size(), 3u);
    EXPECT_EQ(commandRun, classicRun);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(_wcsicmp(commandRun[i].c_str(), paths[i].c_str()), 0) << i;

    // Another order of the same items: the run follows the array.
    const ItemArray reordered = ArrayFromPaths({paths[2], paths[0], paths[1]});
    ASSERT_TRUE(reordered);
    const std::vector<std::wstring> reorderedRun =
        PathsOfARun([&] { EXPECT_EQ(command.get()->Invoke(reordered.get(), nullptr), S_OK); });
    EXPECT_EQ(reorderedRun, ArrayPaths(reordered.get()));
    ASSERT_EQ(reorderedRun.size(), 3u);
    EXPECT_EQ(_wcsicmp(reorderedRun[0].c_str(), paths[2].c_str()), 0);
}

}  // namespace
