// The erase click as Erase.dll carries it: WAVE 204, Polish language, a 998-byte RIFF file of
// 470 stereo frames of 8-bit mu-law at 22,050 Hz.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "TestPaths.h"

namespace {

uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

TEST(EraseClickResource, IsAMuLawClickOfTheFixedForm)
{
    HMODULE module = LoadLibraryExW(BinaryPath(L"Erase.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    HRSRC found = FindResourceExW(module, L"WAVE", MAKEINTRESOURCEW(204), MAKELANGID(0x15, 0x01));
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(SizeofResource(module, found), 998u);
    const uint8_t* wav = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(wav, nullptr);

    EXPECT_EQ(std::memcmp(wav, "RIFF", 4), 0);
    EXPECT_EQ(Le32(wav + 4), 990u);
    EXPECT_EQ(std::memcmp(wav + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Le32(wav + 16), 18u);
    EXPECT_EQ(Le16(wav + 20), 7u);      // mu-law
    EXPECT_EQ(Le16(wav + 22), 2u);      // channels
    EXPECT_EQ(Le32(wav + 24), 22050u);  // frames per second
    EXPECT_EQ(Le32(wav + 28), 44100u);  // bytes per second
    EXPECT_EQ(Le16(wav + 32), 2u);      // block align
    EXPECT_EQ(Le16(wav + 34), 8u);      // bits per sample
    EXPECT_EQ(std::memcmp(wav + 38, "fact", 4), 0);
    EXPECT_EQ(Le32(wav + 46), 470u);
    EXPECT_EQ(std::memcmp(wav + 50, "data", 4), 0);
    EXPECT_EQ(Le32(wav + 54), 940u);
    // Not silence: mu-law silence is 0xFF (or 0x7F).
    int loud = 0;
    for (int i = 58; i < 998; ++i)
        loud += (wav[i] & 0x7F) < 0x60;
    EXPECT_GT(loud, 20);
    FreeLibrary(module);
}

}  // namespace
