// Draws image 203. Each pixel's share inside a disc is measured on a 16 x 16 grid of sample
// points and mapped to the red entry whose transparency is closest to the uncovered share.
#include "Image203.h"

#include <cmath>

namespace {

constexpr int kSize = 15;
constexpr double kRadius = 2.0;     // discs about four pixels across
constexpr double kOffset = 4.0;     // from the centre of the picture to each disc's centre
constexpr int kSamples = 16;

uint8_t RedTransparency(int entry)
{
    return static_cast<uint8_t>(entry * 254 / (kImage203Reds - 1));
}

double Coverage(int x, int y)
{
    const double centre = kSize / 2.0;
    const double discs[4][2] = {{centre, centre - kOffset}, {centre - kOffset, centre},
        {centre + kOffset, centre}, {centre, centre + kOffset}};
    int inside = 0;
    for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
            double px = x + (sx + 0.5) / kSamples, py = y + (sy + 0.5) / kSamples;
            for (const auto& disc : discs) {
                double dx = px - disc[0], dy = py - disc[1];
                if (dx * dx + dy * dy <= kRadius * kRadius) {
                    ++inside;
                    break;
                }
            }
        }
    }
    return double(inside) / (kSamples * kSamples);
}

}  // namespace

MbmPicture DrawImage203()
{
    MbmPicture picture;
    picture.width = kSize;
    picture.height = kSize;
    picture.depth = 8;
    for (int i = 0; i < kImage203Reds; ++i) {
        const uint8_t entry[4] = {RedTransparency(i), 255, 0, 0};
        picture.palette.insert(picture.palette.end(), entry, entry + 4);
    }
    const uint8_t clear[4] = {255, 0, 0, 0};
    picture.palette.insert(picture.palette.end(), clear, clear + 4);

    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double covered = Coverage(x, y);
            int entry = kImage203Background;
            if (covered > 0)
                entry = static_cast<int>(std::lround((1.0 - covered) * (kImage203Reds - 1)));
            picture.pixels.push_back(static_cast<uint8_t>(entry));
        }
    }
    return picture;
}
