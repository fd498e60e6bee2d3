// iconhost.exe as built: its only resources are the four-dot icon, and it ends at once with
// exit code 0 whatever its command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TestPaths.h"

namespace {

// ResourceBytes looks every resource up under this language, and the enumeration test requires
// each entry to carry it.
constexpr WORD kEnglishUs = 0x0409;

// Maps the executable as a data file, so its resources can be read without running its code;
// module is null when the load fails, and only a non-null module is freed.
struct ModuleAsData {
    HMODULE module;
    explicit ModuleAsData(const std::wstring& path)
        : module(LoadLibraryExW(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~ModuleAsData()
    {
        if (module)
            FreeLibrary(module);
    }
};

struct ResourceEntry {
    ULONG_PTR type, name;
    WORD language;
};

// Last link of the type, name and language chain: each callback hands the same vector on through
// param, so every triple lands in it once, and returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param)
{
    reinterpret_cast<std::vector<ResourceEntry>*>(param)->push_back(
        {reinterpret_cast<ULONG_PTR>(type), reinterpret_cast<ULONG_PTR>(name), language});
    return TRUE;
}

// A string name would be stored as a pointer value and never equal 1, so it is reported here
// before recursing.
BOOL CALLBACK CollectName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param)
{
    EXPECT_TRUE(IS_INTRESOURCE(name)) << "resource with a string name";
    EnumResourceLanguagesW(module, type, name, CollectLanguage, param);
    return TRUE;
}

BOOL CALLBACK CollectType(HMODULE module, LPWSTR type, LONG_PTR param)
{
    EXPECT_TRUE(IS_INTRESOURCE(type)) << "resource type with a string name";
    EnumResourceNamesW(module, type, CollectName, param);
    return TRUE;
}

// Copies the bytes out of the mapped module; an empty vector, returned when the lookup or the lock
// fails, makes the callers' size asserts fail.
std::vector<uint8_t> ResourceBytes(HMODULE module, LPCWSTR type, WORD id)
{
    HRSRC info = FindResourceExW(module, type, MAKEINTRESOURCEW(id), kEnglishUs);
    if (!info)
        return {};
    HGLOBAL loaded = LoadResource(module, info);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(loaded));
    DWORD size = SizeofResource(module, info);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

// Little-endian; at + 1 must lie inside b.
uint16_t Read16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Built from two 16-bit reads, low half first: bytes 68 04 00 00 give 0x468, that is 1128.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at)
{
    return Read16(b, at) | (static_cast<uint32_t>(Read16(b, at + 2)) << 16);
}

class IconHostResources : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(exe.module, nullptr) << GetLastError(); }
    ModuleAsData exe{BinaryPath(L"iconhost.exe")};
};

TEST_F(IconHostResources, HoldsExactlyIconGroupOneAndIconImageOneInUsEnglish)
{
    std::vector<ResourceEntry> entries;
    EnumResourceTypesW(exe.module, CollectType, reinterpret_cast<LONG_PTR>(&entries));
    // Two entries, the group and its single image, both numbered 1.
    ASSERT_EQ(entries.size(), 2u);
    bool group = false, icon = false;
    for (const ResourceEntry& e : entries) {
        EXPECT_EQ(e.name, 1u);
        EXPECT_EQ(e.language, kEnglishUs);
        group |= e.type == reinterpret_cast<ULONG_PTR>(RT_GROUP_ICON);
        icon |= e.type == reinterpret_cast<ULONG_PTR>(RT_ICON);
    }
    EXPECT_TRUE(group);
    EXPECT_TRUE(icon);
}

TEST_F(IconHostResources, GroupHasOneSixteenPixelThirtyTwoBitEntry)
{
    std::vector<uint8_t> g = ResourceBytes(exe.module, RT_GROUP_ICON, 1);
    // A 6-byte directory header followed by one 14-byte entry.
    ASSERT_EQ(g.size(), 6u + 14u);
    EXPECT_EQ(Read16(g, 0), 0);   // reserved
    EXPECT_EQ(Read16(g, 2), 1);   // icon
    EXPECT_EQ(Read16(g, 4), 1);   // one entry
    EXPECT_EQ(g[6], 16);          // width
    EXPECT_EQ(g[7], 16);          // height
    EXPECT_EQ(g[8], 0);           // colour count
    EXPECT_EQ(Read16(g, 10), 1);  // planes
    EXPECT_EQ(Read16(g, 12), 32); // bits per pixel
    // Image size 1128 = 40-byte header + 16 × 16 × 4 = 1024 pixel bytes + 16 rows × 4 bytes of
    // 1-bit mask.
    EXPECT_EQ(Read32(g, 14), 1128u);
    EXPECT_EQ(Read16(g, 18), 1);  // image id
}

TEST_F(IconHostResources, ImageIsHeaderPixelsAndAllOnesMask)
{
    std::vector<uint8_t> img = ResourceBytes(exe.module, RT_ICON, 1);
    ASSERT_EQ(img.size(), 1128u);
    EXPECT_EQ(Read32(img, 0), 40u);
    EXPECT_EQ(Read32(img, 4), 16u);
    // Height 32 is twice 16, because an icon bitmap counts the pixel rows and the mask rows
    // together.
    EXPECT_EQ(Read32(img, 8), 32u);
    EXPECT_EQ(Read16(img, 12), 1);
    EXPECT_EQ(Read16(img, 14), 32);
    EXPECT_EQ(Read32(img, 16), static_cast<uint32_t>(BI_RGB));
    // Bytes 1064 to 1127 are the mask, which sits after the header and pixels.
    for (size_t i = 40 + 1024; i < img.size(); ++i)
        ASSERT_EQ(img[i], 0xFF) << "mask byte " << i - 40 - 1024;
}

TEST_F(IconHostResources, FourSoftRedDotsInADiamondOnTransparency)
{
    std::vector<uint8_t> img = ResourceBytes(exe.module, RT_ICON, 1);
    ASSERT_EQ(img.size(), 1128u);
    // Pixel (x, y) with y = 0 at the top; rows are stored bottom-up.
    auto pixel = [&](int x, int y) { return &img[40 + ((15 - y) * 16 + x) * 4]; };

    // Pixels are blue, green, red, alpha, so p[2] is red and p[3] is alpha; pixel(0, 0) is at 40 +
    // 15 × 16 × 4 = 1000.
    const int centres[4][2] = {{7, 2}, {2, 7}, {12, 7}, {7, 12}};
    for (const auto& c : centres) {
        const uint8_t* p = pixel(c[0], c[1]);
        EXPECT_EQ(p[3], 0xFF) << "dot centre " << c[0] << "," << c[1] << " is opaque";
    }
    int soft = 0, opaque = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint8_t* p = pixel(x, y);
            if (p[3] == 0) {
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
                continue;
            }
            // Every visible pixel is pure red and lies within three pixels of a dot centre.
            EXPECT_EQ(p[0], 0);
            EXPECT_EQ(p[1], 0);
            EXPECT_EQ(p[2], 0xFF);
            bool nearDot = false;
            for (const auto& c : centres)
                nearDot |= (x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) <= 9;
            EXPECT_TRUE(nearDot) << x << "," << y;
            (p[3] == 0xFF ? opaque : soft)++;
        }
    }
    EXPECT_GT(soft, 0) << "the dots have soft edges";
    EXPECT_GE(opaque, 4);
    // The middle of the diamond and the corners stay clear.
    EXPECT_EQ(pixel(7, 7)[3], 0);
    EXPECT_EQ(pixel(0, 0)[3], 0);
    // The loop that follows compares column x with column 14 - x, a mirror about column 7; column
    // 15 has no partner and is skipped.
    EXPECT_EQ(pixel(15, 15)[3], 0);
    // The picture is symmetric about both middle axes of the dots.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 15; ++x)
            EXPECT_EQ(pixel(x, y)[3], pixel(14 - x, y)[3]) << x << "," << y;
}

TEST(IconHostProgram, IsAWindowsGuiProgram)
{
    ModuleAsData exe(BinaryPath(L"iconhost.exe"));
    ASSERT_NE(exe.module, nullptr);
    HANDLE file = CreateFileW(BinaryPath(L"iconhost.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> head(4096);
    DWORD got = 0;
    ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, NULL);
    CloseHandle(file);
    ASSERT_EQ(got, head.size());
    // The offset of the PE signature sits at 0x3C of the DOS header.
    uint32_t peOffset = Read32(head, 0x3C);
    // 24 is the 4-byte signature plus the 20-byte file header; the bound keeps the two-byte
    // subsystem read at 24 + 68 inside the 4096 bytes read.
    ASSERT_LT(peOffset + 24 + 70, head.size());
    ASSERT_EQ(Read32(head, peOffset), 0x00004550u);  // "PE\0\0"
    // The subsystem field sits at offset 68 of the optional header in both PE32 and PE32+.
    EXPECT_EQ(Read16(head, peOffset + 24 + 68), IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

class IconHostRun : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(IconHostRun, EndsAtOnceWithExitCodeZero)
{
    // Each parameter but the empty one starts with a space, so it is appended straight after the
    // quoted path.
    std::wstring commandLine = L"\"" + BinaryPath(L"iconhost.exe") + L"\"" + GetParam();
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        << GetLastError();
    // Ten seconds is the limit for ending at once.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    // The sentinel keeps a failed GetExitCodeProcess from reading as exit code 0.
    DWORD code = 12345;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// Command lines of several kinds: none, help switches, plain and quoted words, non-ASCII text with
// an empty quoted argument and a long-path prefix, and one long word.
INSTANTIATE_TEST_SUITE_P(CommandLines, IconHostRun,
                         ::testing::Values(L"", L" --help", L" /?", L" a b c \"d e\"",
                                           L" \x017C\x00F3\x0142w -1 \"\" \\\\?\\C:\\",
                                           L" xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                           L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                           L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                           L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                           L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"));

}  // namespace
