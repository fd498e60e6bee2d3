// Placeholder of the decoded image record until the decoder is in.
#pragma once
#include <cstddef>
#include <cstdint>

class MbmImage {
public:
    // Decodes size bytes at data; 0 on success, a nonzero code otherwise.
    int Decode(const uint8_t* data, size_t size);
    // Converts the image in place to 32 bits per pixel.
    void ToTrueColor();
    // Frees the buffers; the record is empty afterwards.
    void Reset();

    int32_t width = 0;
    int32_t height = 0;
};
