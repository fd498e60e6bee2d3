// The whole road on each kind of device, through the device query's seam (Wine's own devices
// give no answer, which is the last row, unseamed): the question read from the real message
// box, the passes under the automatic setting, the trims asked, and the last words read from
// the real progress dialog.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DeviceKind.h"
#include "EngineTestHooks.h"
#include "FileOverwriter.h"
#include "HandlerFixtures.h"
#include "ModuleServices.h"
#include "ProgressDialog.h"
#include "Settings.h"
#include "WindowDriver.h"

namespace {

constexpr DWORD kFileLevelTrim = 0x00098208;  // FSCTL_FILE_LEVEL_TRIM
constexpr wchar_t kQuestion[] = L"Are you certain that you want to permanently erase\r\n"
                                L"these objects and their content from the harddrive?";
constexpr wchar_t kFlashSentence[] = L"\r\n\r\nOn flash storage overwriting is only best effort; cleaning the free "
                                     L"space, and the device's own sanitize or encryption, reach further.";
constexpr wchar_t kSomeNotErased[] = L"Some of selected objects couldn't be erased.";

// What the fake device answers to IOCTL_STORAGE_QUERY_PROPERTY: an error, or the flag in a
// descriptor of Windows' own length.
struct Reply {
    DWORD error;
    BOOLEAN flag;
};
constexpr Reply kPenalty = {0, 1}, kNoPenalty = {0, 0}, kTrims = {0, 1}, kNoTrim = {0, 0};
constexpr Reply kNotSupported = {ERROR_NOT_SUPPORTED, 0};

struct Road {
    bool opens = true;
    Reply seek = kNotSupported, trim = kNotSupported;
    volatile LONG opened = 0;
    // Where set, the seek answer of each volume by its name, with no trim; the volumes as
    // opened, by handle.
    std::map<std::wstring, Reply> seekOf;
    std::map<HANDLE, std::wstring> volumes;
    std::map<std::wstring, unsigned> passes;  // per file, as flushed
    std::vector<std::pair<DWORDLONG, DWORDLONG>> trims;  // offset, length
    BOOL(WINAPI* realControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;
};
Road* g_road;

HANDLE WINAPI FakeOpenVolume(LPCWSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    InterlockedIncrement(&g_road->opened);
    if (!g_road->opens) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_road->volumes[handle] = name;
    return handle;
}

BOOL WINAPI FakeAskDevice(HANDLE volume, DWORD code, LPVOID in, DWORD, LPVOID out, DWORD outSize, LPDWORD returned,
                          LPOVERLAPPED)
{
    const auto* query = static_cast<const STORAGE_PROPERTY_QUERY*>(in);
    if (code != IOCTL_STORAGE_QUERY_PROPERTY || outSize < 12) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Reply reply = query->PropertyId == StorageDeviceSeekPenaltyProperty ? g_road->seek : g_road->trim;
    if (!g_road->seekOf.empty())
        reply = query->PropertyId == StorageDeviceSeekPenaltyProperty ? g_road->seekOf[g_road->volumes[volume]]
                                                                       : kNoTrim;
    if (reply.error) {
        SetLastError(reply.error);
        return FALSE;
    }
    const DWORD header[2] = {12, 12};
    std::memcpy(out, header, sizeof header);
    static_cast<unsigned char*>(out)[8] = reply.flag;
    *returned = 12;
    return TRUE;
}

// The overwriter's control calls: a trim is noted, then handed to Wine, which refuses it
// (ERROR_NOT_SUPPORTED), as Windows 7 would: a refusal must cost the erase nothing.
BOOL WINAPI SeeTrims(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED overlapped)
{
    if (code == kFileLevelTrim) {
        const auto* words = static_cast<const DWORD*>(in);
        EXPECT_EQ(inSize, 24u);
        EXPECT_EQ(words[0], 0u) << "Key";
        EXPECT_EQ(words[1], 1u) << "NumRanges";
        DWORDLONG range[2];
        std::memcpy(range, words + 2, sizeof range);
        g_road->trims.emplace_back(range[0], range[1]);
    }
    return g_road->realControl(file, code, in, inSize, out, outSize, returned, overlapped);
}

bool IsQuestion(HWND window)
{
    return IsMessageBox(window) && WindowText(window).rfind(L"Nimbrel Obliva - selected ", 0) == 0;
}

bool IsProgressDialog(HWND window)
{
    return WindowText(window) == L"Nimbrel Obliva" && GetDlgItem(window, kDetailBoxId) != NULL;
}

struct Seen {
    std::wstring question, status, detail;
};

// Reads and answers the question with Yes, then reads the last words of the dialog, which
// stays on "Close" as one file is held, and closes it.
void SeeRoad(Seen& seen, const volatile LONG& returned)
{
    HWND box = WaitForOwnDialog(IsQuestion, 30000);
    if (!box)
        return;
    seen.question = MessageBoxText(box);
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    while (!returned) {
        HWND dialog = FindOwnDialog(IsProgressDialog);
        if (dialog && ControlText(dialog, IDCANCEL) == L"Close") {
            seen.status = ControlText(dialog, kStatusLineId);
            seen.detail = ControlText(dialog, kDetailBoxId);
            ClickUntil(dialog, IDCANCEL, [&] { return !IsWindow(dialog); });
        }
        Sleep(5);
    }
}

bool WriteFileOf(const std::wstring& path, size_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string content(size, 's');
    DWORD written = 0;
    const BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
    return ok && written == size;
}

class FlashRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(EraseModule(), nullptr);
        SetModuleInstance(EraseModule());
        owner = CreateWindowExW(0, L"Static", L"test owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
        ASSERT_NE(owner, nullptr);
        g_jobRunning = 0;
        savedQuery = g_deviceQuerySystem;
        savedOverwriter = g_overwriterSystem;
        savedSetting = PassCountSetting;
    }
    void TearDown() override
    {
        WaitUntil([] { return g_jobRunning == 0; }, 30000);
        g_deviceQuerySystem = savedQuery;
        g_overwriterSystem = savedOverwriter;
        g_engineTestHooks = EngineTestHooks{};
        PassCountSetting = savedSetting;
        g_road = nullptr;
        DestroyWindow(owner);
    }

    HWND owner = NULL;
    DeviceQuerySystem savedQuery;
    OverwriterSystem savedOverwriter;
    int32_t savedSetting = 0;
};

TEST_F(FlashRoad, EachKindOfDeviceFromQuestionToLastWords)
{
    const struct {
        const char* name;
        bool seamed;  // false: the real query, as Wine answers it
        bool opens;
        Reply seek, trim;
        int32_t setting;
        bool asks;          // the question carries the flash sentence
        unsigned passes;    // per erased file
        bool trims;         // each erased file trimmed once, from 0 to its size
        const wchar_t* note;  // the last line of the detail box, or null
    } rows[] = {
        {"rotational", true, true, kPenalty, kTrims, 0, false, 5, false, nullptr},
        {"flash with trim", true, true, kNoPenalty, kTrims, 0, true, 1, true,
         L"C:\\ is flash storage: its files were overwritten once and trimmed; the device may keep older copies."},
        {"flash without trim", true, true, kNoPenalty, kNoTrim, 0, true, 1, false,
         L"C:\\ is flash storage: its files were overwritten once; the device may keep older copies."},
        {"flash with trim, fixed three passes", true, true, kNoPenalty, kTrims, 3, true, 3, true,
         L"C:\\ is flash storage: its files were overwritten 3 times and trimmed; the device may keep older copies."},
        {"no answer", true, true, kNotSupported, kTrims, 0, false, 5, false, nullptr},
        // A device that could not be opened is not taken at its word: the answers it would
        // have given are flash ones.
        {"error", true, false, kNoPenalty, kTrims, 0, false, 5, false, nullptr},
        {"the real query under Wine", false, true, kNotSupported, kNotSupported, 0, false, 5, false, nullptr},
    };
    const std::wstring folder = ScratchPath(L"nimbrel-flash");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Road road;
        road.opens = row.opens;
        road.seek = row.seek;
        road.trim = row.trim;
        road.realControl = savedOverwriter.deviceIoControl;
        g_road = &road;
        g_deviceQuerySystem = row.seamed ? DeviceQuerySystem{FakeOpenVolume, FakeAskDevice} : savedQuery;
        g_overwriterSystem.deviceIoControl = SeeTrims;
        PassCountSetting = row.setting;
        g_engineTestHooks = EngineTestHooks{};
        g_engineTestHooks.context = &road;
        g_engineTestHooks.passFlushed = [](void* context, const wchar_t* path, unsigned) {
            ++static_cast<Road*>(context)->passes[path];
        };

        // Two files of 600 bytes (five passes each under the automatic setting elsewhere) and
        // one held without sharing, which stays and keeps the dialog open on its last words.
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        const std::vector<std::wstring> paths = {folder + L"\\one.bin", folder + L"\\two.bin", folder + L"\\held.bin"};
        for (const auto& path : paths)
            ASSERT_TRUE(WriteFileOf(path, 600));
        HANDLE held = CreateFileW(paths[2].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);

        Handler handler;
        ASSERT_EQ(handler.Select(paths), S_OK);
        Seen seen;
        volatile LONG returned = 0;
        std::thread driver([&] { SeeRoad(seen, returned); });
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof info;
        info.hwnd = owner;
        info.lpVerb = MAKEINTRESOURCEA(0);
        EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
        InterlockedExchange(&returned, 1);
        driver.join();
        ASSERT_TRUE(WaitUntil([] { return g_jobRunning == 0; }, 60000));
        CloseHandle(held);
        const bool firstGone = GetFileAttributesW(paths[0].c_str()) == INVALID_FILE_ATTRIBUTES;
        const bool secondGone = GetFileAttributesW(paths[1].c_str()) == INVALID_FILE_ATTRIBUTES;
        for (const auto& path : paths)
            DeleteFileW(path.c_str());
        RemoveDirectoryW(folder.c_str());

        EXPECT_EQ(seen.question, std::wstring(kQuestion) + (row.asks ? kFlashSentence : L""));
        const std::map<std::wstring, unsigned> passes = {{paths[0], row.passes}, {paths[1], row.passes}};
        EXPECT_EQ(road.passes, passes);
        const std::vector<std::pair<DWORDLONG, DWORDLONG>> trims =
            row.trims ? std::vector<std::pair<DWORDLONG, DWORDLONG>>{{0, 600}, {0, 600}}
                      : std::vector<std::pair<DWORDLONG, DWORDLONG>>{};
        EXPECT_EQ(road.trims, trims);
        EXPECT_TRUE(firstGone && secondGone) << "a refused trim is no failure";
        EXPECT_EQ(seen.status, L"Erasing completed.");
        EXPECT_EQ(seen.detail, std::wstring(kSomeNotErased) + (row.note ? L"\r\n" + std::wstring(row.note) : L""));
        // The volume is asked once for the question and once for the run, not once per file.
        if (row.seamed)
            EXPECT_EQ(road.opened, 2);
    }
}

// A selection over two volumes: each item's erase goes by its own volume's device, and only
// the flash volume gets a note.
TEST_F(FlashRoad, EachItemGoesByItsOwnVolume)
{
    // Wine's Z: is the Linux root; its /tmp holds the rotational item.
    const std::wstring flashFolder = ScratchPath(L"nimbrel-flash-c");
    const std::wstring otherFolder = L"Z:\\tmp\\nimbrel-flash-z-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(flashFolder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryW(otherFolder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    Road road;
    road.seekOf = {{L"\\\\.\\C:", kNoPenalty}, {L"\\\\.\\Z:", kPenalty}};
    road.realControl = savedOverwriter.deviceIoControl;
    g_road = &road;
    g_deviceQuerySystem = DeviceQuerySystem{FakeOpenVolume, FakeAskDevice};
    g_overwriterSystem.deviceIoControl = SeeTrims;
    PassCountSetting = 0;
    g_engineTestHooks.context = &road;
    g_engineTestHooks.passFlushed = [](void* context, const wchar_t* path, unsigned) {
        ++static_cast<Road*>(context)->passes[path];
    };
    const std::vector<std::wstring> paths = {otherFolder + L"\\spinning.bin", flashFolder + L"\\flash.bin",
                                             flashFolder + L"\\held.bin"};
    for (const auto& path : paths)
        ASSERT_TRUE(WriteFileOf(path, 600));
    HANDLE held = CreateFileW(paths[2].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    Handler handler;
    ASSERT_EQ(handler.Select(paths), S_OK);
    Seen seen;
    volatile LONG returned = 0;
    std::thread driver([&] { SeeRoad(seen, returned); });
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = MAKEINTRESOURCEA(0);
    EXPECT_EQ(handler.menu->InvokeCommand(&info), S_OK);
    InterlockedExchange(&returned, 1);
    driver.join();
    ASSERT_TRUE(WaitUntil([] { return g_jobRunning == 0; }, 60000));
    CloseHandle(held);
    for (const auto& path : paths)
        DeleteFileW(path.c_str());
    RemoveDirectoryW(flashFolder.c_str());
    RemoveDirectoryW(otherFolder.c_str());

    EXPECT_EQ(seen.question, std::wstring(kQuestion) + kFlashSentence);
    const std::map<std::wstring, unsigned> passes = {{paths[0], 5}, {paths[1], 1}};
    EXPECT_EQ(road.passes, passes);
    EXPECT_TRUE(road.trims.empty()) << "the flash device does not trim";
    EXPECT_EQ(seen.detail, std::wstring(kSomeNotErased) +
                               L"\r\nC:\\ is flash storage: its files were overwritten once; the device may keep "
                               L"older copies.");
    EXPECT_EQ(road.opened, 4) << "each volume once for the question and once for the run";
}

}  // namespace
