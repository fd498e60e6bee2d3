// Writes the program icon of iconhost.exe as an .ico file: one 16 x 16 image, 32 bits per
// pixel, four soft red dots in a diamond (top, left, right, bottom), everything else fully
// transparent; the AND mask has every bit set, so the alpha channel alone decides.
//   make_icon <output.ico>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 16;
constexpr double kDotRadius = 2.6;  // about five pixels across
constexpr int kSubSamples = 8;      // per axis, for the soft edge

struct Dot {
    double x, y;
};

// Dot centres, in pixel coordinates with row 0 at the top.
constexpr Dot kDots[] = {{7.5, 2.5}, {2.5, 7.5}, {12.5, 7.5}, {7.5, 12.5}};

// Fraction of pixel (px, py) covered by any dot, as an alpha value 0..255.
uint8_t Coverage(int px, int py)
{
    int inside = 0;
    for (int sy = 0; sy < kSubSamples; ++sy) {
        for (int sx = 0; sx < kSubSamples; ++sx) {
            double x = px + (sx + 0.5) / kSubSamples;
            double y = py + (sy + 0.5) / kSubSamples;
            for (const Dot& d : kDots) {
                if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= kDotRadius * kDotRadius) {
                    ++inside;
                    break;
                }
            }
        }
    }
    return static_cast<uint8_t>(std::lround(255.0 * inside / (kSubSamples * kSubSamples)));
}

void Put16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::vector<uint8_t> BuildImage()
{
    std::vector<uint8_t> image;
    // Bitmap header: height counts colour plus mask.
    Put32(image, 40);
    Put32(image, kSize);
    Put32(image, kSize * 2);
    Put16(image, 1);
    Put16(image, 32);
    Put32(image, 0);  // no compression
    Put32(image, 0);
    Put32(image, 0);
    Put32(image, 0);
    Put32(image, 0);
    Put32(image, 0);
    // Pixels bottom-up, blue, green, red, alpha.
    for (int row = kSize - 1; row >= 0; --row) {
        for (int col = 0; col < kSize; ++col) {
            uint8_t alpha = Coverage(col, row);
            image.push_back(0);
            image.push_back(0);
            image.push_back(alpha ? 0xFF : 0);
            image.push_back(alpha);
        }
    }
    // Mask rows are padded to 32 bits: 16 rows of 4 bytes, all set.
    image.insert(image.end(), kSize * 4, 0xFF);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <output.ico>\n");
        return 2;
    }
    std::vector<uint8_t> image = BuildImage();
    std::vector<uint8_t> file;
    Put16(file, 0);  // reserved
    Put16(file, 1);  // icon
    Put16(file, 1);  // one image
    file.push_back(kSize);
    file.push_back(kSize);
    file.push_back(0);  // colour count
    file.push_back(0);  // reserved
    Put16(file, 1);     // planes
    Put16(file, 32);    // bits per pixel
    Put32(file, static_cast<uint32_t>(image.size()));
    Put32(file, 6 + 16);  // offset of the image
    file.insert(file.end(), image.begin(), image.end());

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
