// Image 203 as built: the resource in Erase.dll (under Windows) or the generated file (in the
// native build) is the encoder's picture, decodes to the described emblem, and converts to
// a premultiplied bitmap whose background is clear and whose opaque pixels are pure red.
#ifdef _WIN32
#include <windows.h>

#include "DibSection.h"
#include "TestPaths.h"
#else
#include <fstream>
#include <iterator>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Image203.h"
#include "MbmTestData.h"
#include "PackedDib.h"

namespace {

constexpr int kSize = 15;

#ifdef _WIN32
class DataModule {
public:
    DataModule() : m_module(LoadLibraryExW(BinaryPath(L"Erase.dll").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~DataModule()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    HMODULE get() const { return m_module; }

private:
    HMODULE m_module;
};

Bytes ResourceBytes(HMODULE module, HRSRC resource)
{
    HGLOBAL loaded = LoadResource(module, resource);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(loaded));
    DWORD size = SizeofResource(module, resource);
    return data ? Bytes(data, data + size) : Bytes();
}

Bytes LoadImage203()
{
    DataModule module;
    EXPECT_NE(module.get(), nullptr) << GetLastError();
    HRSRC resource = FindResourceExW(module.get(), L"MBM", MAKEINTRESOURCEW(203), MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT));
    EXPECT_NE(resource, nullptr) << GetLastError();
    return resource ? ResourceBytes(module.get(), resource) : Bytes();
}

TEST(Image203, IsFoundUnderTheLowerCaseTypeName)
{
    DataModule module;
    ASSERT_NE(module.get(), nullptr);
    HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(203), L"mbm");
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(ResourceBytes(module.get(), resource), LoadImage203());
}
#else
Bytes LoadImage203()
{
    std::ifstream file(NIMBREL_IMAGE203_FILE, std::ios::binary);
    EXPECT_TRUE(file.good()) << NIMBREL_IMAGE203_FILE;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
#endif

TEST(Image203, IsTheEncodedPicture)
{
    Bytes expected;
    ASSERT_TRUE(EncodeMbm(DrawImage203(), kImage203Kind, kImage203Compression, &expected));
    Bytes data = LoadImage203();
    EXPECT_EQ(data, expected);
    ASSERT_GE(data.size(), 12u);
    EXPECT_EQ(data[10], 2);
    EXPECT_EQ(data[11], 3);
    EXPECT_EQ(data[12] | data[13] << 8, 54);
}

TEST(Image203, DecodesToFourSoftRedDiscsOnAClearSquare)
{
    Bytes data = LoadImage203();
    MbmImage image;
    ASSERT_EQ(image.Decode(data.data(), data.size()), MbmResult::Decoded);
    ASSERT_EQ(image.width, kSize);
    ASSERT_EQ(image.height, kSize);
    ASSERT_EQ(image.depth, 8);
    ASSERT_NE(image.palette.get(), nullptr);

    // 53 reds from opaque to transparency 254, then transparent black; the rest zero.
    const uint8_t* p = image.palette.get();
    for (int i = 0; i < 53; ++i) {
        EXPECT_EQ(Bytes(p + 4 * i + 1, p + 4 * i + 4), Bytes({255, 0, 0})) << i;
        if (i > 0)
            EXPECT_GT(p[4 * i], p[4 * (i - 1)]) << i;
    }
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[4 * 52], 254);
    EXPECT_EQ(Bytes(p + 4 * 53, p + 4 * 54), Bytes({255, 0, 0, 0}));
    EXPECT_EQ(Bytes(p + 4 * 54, p + 1024), Bytes(1024 - 4 * 54, 0));

    auto at = [&](int x, int y) { return image.pixels.get()[y * kSize + x]; };
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            EXPECT_LE(at(x, y), 53);
            // Symmetric about both axes and the diagonal: the same disc in all four places.
            EXPECT_EQ(at(x, y), at(kSize - 1 - x, y));
            EXPECT_EQ(at(x, y), at(x, kSize - 1 - y));
            EXPECT_EQ(at(x, y), at(y, x));
        }
    }
    // The disc above the centre: opaque in the middle, partly transparent at its edge,
    // clear around it; the centre of the picture and its corners are clear.
    EXPECT_EQ(at(7, 3), 0);
    EXPECT_EQ(at(6, 3), 0);
    EXPECT_GT(at(5, 3), 0);
    EXPECT_LT(at(5, 3), 53);
    EXPECT_EQ(at(7, 0), 53);
    EXPECT_EQ(at(7, 7), 53);
    EXPECT_EQ(at(0, 0), 53);
    int opaque = 0, soft = 0;
    for (int i = 0; i < kSize * kSize; ++i) {
        opaque += image.pixels.get()[i] == 0;
        soft += image.pixels.get()[i] > 0 && image.pixels.get()[i] < 53;
    }
    EXPECT_EQ(opaque % 4, 0);
    EXPECT_GE(opaque, 4 * 5);
    EXPECT_GE(soft, 4 * 4);
}

// Each pixel of the 32-bit premultiplied form (blue, green, red, alpha, rows bottom-up)
// against the picture it came from: clear background, opaque red 0, 0, 255, 255, and the
// soft edge as red scaled by its alpha.
void ExpectPremultipliedImage203(const uint8_t* rows)
{
    const MbmPicture picture = DrawImage203();
    int opaqueSeen = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const uint8_t* px = rows + (kSize - 1 - y) * kSize * 4 + x * 4;
            const int entry = picture.pixels[y * kSize + x];
            const Bytes got(px, px + 4);
            if (entry == kImage203Background) {
                EXPECT_EQ(got, Bytes({0, 0, 0, 0})) << x << "," << y;
            } else if (entry == 0) {
                EXPECT_EQ(got, Bytes({0, 0, 255, 255})) << x << "," << y;
                ++opaqueSeen;
            } else {
                const uint8_t alpha = 255 - picture.palette[4 * entry];
                EXPECT_EQ(got, Bytes({0, 0, alpha, alpha})) << x << "," << y;
            }
        }
    }
    EXPECT_GT(opaqueSeen, 0);
}

TEST(Image203, PackedPremultipliedFormHasClearBackgroundAndOpaqueRed)
{
    Bytes data = LoadImage203();
    MbmImage image;
    ASSERT_EQ(image.Decode(data.data(), data.size()), MbmResult::Decoded);
    image.ToTrueColor();
    ASSERT_EQ(image.depth, 32);
    const UniqueMalloc<uint8_t> dib = BuildPackedDib(image, 0, true);
    ASSERT_TRUE(dib);
    ASSERT_EQ(PackedDibSize(image), 940u);
    ExpectPremultipliedImage203(dib.get() + kDibHeaderSize);
}

#ifdef _WIN32
TEST(Image203, MenuBitmapReadBackThroughGdi)
{
    Bytes data = LoadImage203();
    MbmImage image;
    ASSERT_EQ(image.Decode(data.data(), data.size()), MbmResult::Decoded);
    image.ToTrueColor();
    HBITMAP bitmap = CreateDibSectionFromImage(image, 0, true);
    ASSERT_NE(bitmap, nullptr);
    BITMAP info = {};
    ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, kSize);
    EXPECT_EQ(info.bmHeight, kSize);
    EXPECT_EQ(info.bmBitsPixel, 32);

    BITMAPINFO request = {};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = kSize;
    request.bmiHeader.biHeight = kSize;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    Bytes rows(kSize * kSize * 4, 0xCC);
    HDC dc = GetDC(NULL);
    int lines = GetDIBits(dc, bitmap, 0, kSize, rows.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    DeleteObject(bitmap);
    ASSERT_EQ(lines, kSize);
    ExpectPremultipliedImage203(rows.data());
    EXPECT_EQ(image.depth, 32);  // the record is still the caller's, unchanged
}
#endif

}  // namespace
