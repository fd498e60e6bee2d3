// What a volume's device says it is: the answers Windows may give, through the query's seam
// (Wine gives none of them), the answer Wine gives, each volume asked once, and the run's
// note on a flash volume.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceKind.h"

namespace {

// One answer to IOCTL_STORAGE_QUERY_PROPERTY: an error, or a descriptor as bytes.
struct Reply {
    DWORD error;  // 0: the call succeeds with the fields below
    DWORD version, size, returned;
    BOOLEAN flag;
};

constexpr Reply Says(BOOLEAN flag)
{
    return Reply{0, 12, 12, 12, flag};
}
constexpr Reply Fails(DWORD error)
{
    return Reply{error, 0, 0, 0, 0};
}
constexpr Reply kNotAsked = Fails(0xFFFFFFFF);

struct Fake {
    bool opens = true;
    Reply seek = kNotAsked, trim = kNotAsked;
    std::vector<std::wstring> opened;
    std::vector<STORAGE_PROPERTY_ID> asked;
    std::vector<DWORD> access;
};
Fake* g_fake;

HANDLE WINAPI FakeCreate(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    g_fake->opened.push_back(name);
    g_fake->access.push_back(access);
    if (!g_fake->opens) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);  // any handle that closes
}

BOOL WINAPI FakeControl(HANDLE, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                        LPOVERLAPPED)
{
    if (code != IOCTL_STORAGE_QUERY_PROPERTY || inSize < sizeof(STORAGE_PROPERTY_QUERY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* query = static_cast<const STORAGE_PROPERTY_QUERY*>(in);
    EXPECT_EQ(query->QueryType, PropertyStandardQuery);
    g_fake->asked.push_back(query->PropertyId);
    const Reply& reply = query->PropertyId == StorageDeviceSeekPenaltyProperty ? g_fake->seek : g_fake->trim;
    if (reply.error) {
        SetLastError(reply.error);
        return FALSE;
    }
    unsigned char bytes[64] = {};
    std::memcpy(bytes, &reply.version, 4);
    std::memcpy(bytes + 4, &reply.size, 4);
    bytes[8] = reply.flag;
    std::memcpy(out, bytes, reply.returned < outSize ? reply.returned : outSize);
    *returned = reply.returned;
    return TRUE;
}

class DeviceKindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_deviceQuerySystem;
        g_fake = &fake;
        g_deviceQuerySystem = {FakeCreate, FakeControl};
    }
    void TearDown() override
    {
        g_deviceQuerySystem = saved;
        g_fake = nullptr;
    }
    DeviceQuerySystem saved;
    Fake fake;
};

const char* Name(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Unknown:
        return "unknown";
    case DeviceKind::Rotational:
        return "rotational";
    case DeviceKind::FlashTrim:
        return "flash with trim";
    case DeviceKind::FlashNoTrim:
        return "flash without trim";
    case DeviceKind::Error:
        return "error";
    }
    return "?";
}

TEST_F(DeviceKindTest, AnswersOfTheDeviceDecideTheKind)
{
    const struct {
        const char* name;
        bool opens;
        Reply seek, trim;
        DeviceKind kind;
        size_t questions;  // the trim is asked only of a device without a seek penalty
    } rows[] = {
        {"seek penalty", true, Says(1), kNotAsked, DeviceKind::Rotational, 1},
        {"no seek penalty, trims", true, Says(0), Says(1), DeviceKind::FlashTrim, 2},
        {"no seek penalty, does not trim", true, Says(0), Says(0), DeviceKind::FlashNoTrim, 2},
        {"no seek penalty, trim not known", true, Says(0), Fails(ERROR_NOT_SUPPORTED), DeviceKind::FlashNoTrim, 2},
        {"no seek penalty, trim question fails", true, Says(0), Fails(ERROR_IO_DEVICE), DeviceKind::FlashNoTrim, 2},
        {"no answer: not supported (Wine)", true, Fails(ERROR_NOT_SUPPORTED), kNotAsked, DeviceKind::Unknown, 1},
        {"no answer: invalid function", true, Fails(ERROR_INVALID_FUNCTION), kNotAsked, DeviceKind::Unknown, 1},
        {"other error", true, Fails(ERROR_IO_DEVICE), kNotAsked, DeviceKind::Error, 1},
        {"cannot open", false, kNotAsked, kNotAsked, DeviceKind::Error, 0},
        // The descriptor's own lengths: the flag must lie inside what came back.
        {"answer cut before the flag", true, Reply{0, 12, 12, 8, 0}, Says(1), DeviceKind::Error, 1},
        {"Version short of the flag", true, Reply{0, 8, 12, 12, 0}, Says(1), DeviceKind::Error, 1},
        {"Size short of the flag", true, Reply{0, 12, 8, 12, 0}, Says(1), DeviceKind::Error, 1},
        {"a longer, later descriptor", true, Reply{0, 24, 24, 24, 0}, Reply{0, 24, 24, 24, 1}, DeviceKind::FlashTrim,
         2},
        {"exactly up to the flag", true, Reply{0, 9, 9, 9, 1}, kNotAsked, DeviceKind::Rotational, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake = Fake{};
        fake.opens = row.opens;
        fake.seek = row.seek;
        fake.trim = row.trim;
        EXPECT_STREQ(Name(QueryDeviceKind(L"\\\\.\\Q:")), Name(row.kind));
        EXPECT_EQ(fake.asked.size(), row.questions);
        ASSERT_EQ(fake.opened, std::vector<std::wstring>{L"\\\\.\\Q:"});
        EXPECT_EQ(fake.access[0], 0u) << "the volume is opened without access";
    }
}

// However many selected paths lie on a volume, its device is asked once; each volume by its
// own name; a path on the network is not asked at all.
TEST_F(DeviceKindTest, EachVolumeIsAskedOnceAndTheNetworkNever)
{
    fake.seek = Says(0);
    fake.trim = Says(1);
    VolumeKinds kinds;
    EXPECT_EQ(kinds.For(L"C:\\one.txt"), DeviceKind::FlashTrim);
    EXPECT_EQ(kinds.For(L"c:\\folder\\two.txt"), DeviceKind::FlashTrim);
    EXPECT_EQ(kinds.For(L"C:"), DeviceKind::FlashTrim);
    EXPECT_EQ(kinds.For(L"\\\\server\\share\\three.txt"), DeviceKind::Unknown);
    EXPECT_EQ(kinds.For(L"\\\\?\\UNC\\server\\share\\four.txt"), DeviceKind::Unknown);
    EXPECT_EQ(kinds.For(L"Z:\\five.txt"), DeviceKind::FlashTrim);
    EXPECT_EQ(fake.opened, (std::vector<std::wstring>{L"\\\\.\\C:", L"\\\\.\\Z:"}));
    ASSERT_EQ(kinds.Count(), 2u);
    EXPECT_STREQ(kinds.At(0).root, L"C:\\");
    EXPECT_STREQ(kinds.At(1).root, L"Z:\\");
}

// What Wine gives when the device itself is asked: no answer, so the erase goes on as before.
TEST(DeviceKindUnderWine, TheRealQueryGivesNoAnswer)
{
    EXPECT_STREQ(Name(QueryDeviceKind(L"\\\\.\\C:")), Name(DeviceKind::Unknown));
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    VolumeKinds kinds;
    EXPECT_STREQ(Name(kinds.For(temp)), Name(DeviceKind::Unknown));
    PathList selection = {};
    ASSERT_TRUE(Append(selection, temp));
    EXPECT_FALSE(SelectionOnFlash(selection));
    Clear(selection);
}

TEST(FlashNote, SaysWhatWasDoneOnTheVolume)
{
    const struct {
        DeviceKind kind;
        int32_t setting;
        const wchar_t* line;  // empty: no note
    } rows[] = {
        {DeviceKind::FlashTrim, 0,
         L"C:\\ is flash storage: its files were overwritten once and trimmed; the device may keep older copies."},
        {DeviceKind::FlashNoTrim, 0,
         L"C:\\ is flash storage: its files were overwritten once; the device may keep older copies."},
        {DeviceKind::FlashTrim, 1,
         L"C:\\ is flash storage: its files were overwritten once and trimmed; the device may keep older copies."},
        {DeviceKind::FlashNoTrim, 3,
         L"C:\\ is flash storage: its files were overwritten 3 times; the device may keep older copies."},
        {DeviceKind::Rotational, 0, L""},
        {DeviceKind::Unknown, 0, L""},
        {DeviceKind::Error, 0, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Name(row.kind));
        VolumeKinds::Volume volume = {L"\\\\.\\C:", L"C:\\", row.kind};
        wchar_t line[256] = L"left over";
        EXPECT_EQ(ComposeFlashNote(volume, row.setting, line, 256), row.line[0] != 0);
        EXPECT_STREQ(line, row.line);
    }
    // A line that does not fit is left out, never shown cut short.
    VolumeKinds::Volume volume = {L"\\\\.\\C:", L"C:\\", DeviceKind::FlashTrim};
    wchar_t small[20];
    EXPECT_FALSE(ComposeFlashNote(volume, 0, small, 20));
    EXPECT_STREQ(small, L"");
}

}  // namespace
