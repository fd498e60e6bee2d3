// An mbm encoder for preparing images at build time and for the decoder's tests: it writes
// every kind and compression the format allows. Not part of the DLL.
#pragma once
#include <cstdint>
#include <vector>

// A picture in the decoder's layout (rows top down, no padding; 1-bit rows start on a byte).
struct MbmPicture {
    int32_t width = 0;
    int32_t height = 0;
    int depth = 0;                 // 1, 8, 24 or 32
    std::vector<uint8_t> palette;  // colour entries (transparency, red, green, blue); see below
    std::vector<uint8_t> pixels;
};

// The depth of kind 0..5.
int MbmDepthOfKind(int kind);
// Highest compression allowed for kind 0..5.
int MbmHighestCompression(int kind);

// Encodes the picture as the given kind and compression and appends it to out. The palette:
// kind 0 takes exactly 2 entries; kind 2 takes 1 to 256 entries (with compression 0 the rest
// of the 256 are written as zero); other kinds ignore it. False when the picture does not
// match the kind or cannot be written in that compression (an index 255 outside a run of 4
// or more with 8-bit compression 2, for example).
bool EncodeMbm(const MbmPicture& picture, int kind, int compression, std::vector<uint8_t>* out);
