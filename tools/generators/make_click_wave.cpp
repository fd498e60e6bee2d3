// Writes the erase click of Erase.dll (resource WAVE 204): a RIFF file of 998 bytes holding
// 470 stereo frames (about 21 ms) of mu-law sound at 22,050 frames per second, 8 bits per
// sample: a sharp attack, a short ring at 1.8 kHz and a fast exponential decay.
//   make_click_wave <output.wav>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kRate = 22050;
constexpr uint16_t kChannels = 2;
constexpr uint32_t kFrames = 470;
constexpr uint32_t kDataBytes = kFrames * kChannels;  // one byte per sample

// G.711 mu-law encoding of a 16-bit linear sample.
uint8_t MuLaw(int sample)
{
    constexpr int kBias = 0x84;
    constexpr int kClip = 32635;
    int sign = 0;
    if (sample < 0) {
        sign = 0x80;
        sample = -sample;
    }
    if (sample > kClip)
        sample = kClip;
    sample += kBias;
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(sample & mask); mask >>= 1)
        --exponent;
    int mantissa = (sample >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_click_wave <output.wav>\n");
        return 2;
    }
    std::vector<uint8_t> wav;
    PutTag(wav, "RIFF");
    Put32(wav, 0);  // patched below
    PutTag(wav, "WAVE");
    // fmt: a non-PCM format carries the extension size field (0 here) and a fact chunk.
    PutTag(wav, "fmt ");
    Put32(wav, 18);
    Put16(wav, 7);  // mu-law
    Put16(wav, kChannels);
    Put32(wav, kRate);
    Put32(wav, kRate * kChannels);  // bytes per second
    Put16(wav, kChannels);          // block align
    Put16(wav, 8);                  // bits per sample
    Put16(wav, 0);
    PutTag(wav, "fact");
    Put32(wav, 4);
    Put32(wav, kFrames);
    PutTag(wav, "data");
    Put32(wav, kDataBytes);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double attack = i < 8 ? i / 8.0 : 1.0;
        const double level = 26000.0 * attack * std::exp(-t / 0.0035);
        const double ring = std::sin(2 * pi * 1800.0 * t) + 0.35 * std::sin(2 * pi * 4700.0 * t);
        const int sample = static_cast<int>(std::lround(level * ring / 1.35));
        wav.push_back(MuLaw(sample));  // left
        wav.push_back(MuLaw(sample));  // right
    }
    const uint32_t riffSize = static_cast<uint32_t>(wav.size() - 8);
    for (int b = 0; b < 4; ++b)
        wav[4 + b] = static_cast<uint8_t>(riffSize >> (8 * b));

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(wav.data(), 1, wav.size(), out) == wav.size();
    return (std::fclose(out) == 0 && ok) ? 0 : 1;
}
