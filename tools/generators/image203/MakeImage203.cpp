// Build tool: writes image 203 in the mbm format to the file named on the command line.
#include <cstdio>
#include <vector>

#include "Image203.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_image203 <output.mbm>\n");
        return 2;
    }
    std::vector<uint8_t> data;
    if (!EncodeMbm(DrawImage203(), kImage203Kind, kImage203Compression, &data)) {
        std::fprintf(stderr, "make_image203: the picture cannot be encoded\n");
        return 1;
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(data.data(), 1, data.size(), file) != data.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "make_image203: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
