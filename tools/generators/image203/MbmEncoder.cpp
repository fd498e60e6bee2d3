// The mbm encoder: a straightforward writer of every stream form, choosing runs where they
// pay and splitting long runs so that every piece stays within its form's limits.
#include "MbmEncoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Writes v as two bytes, low byte first, so 0x1234 becomes 34 12; bits above 16 are dropped by the
// casts.
void Put16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Writes the low 16 bits and then the high 16 bits, so 0x11223344 becomes 44 33 22 11.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Splits a run of length into pieces of shortest..longest pixels (longest >= 2 * shortest).
std::vector<size_t> SplitRun(size_t length, size_t shortest, size_t longest)
{
    // Pieces stay at or under longest, and a tail shorter than shortest is never left behind. For
    // example, length 260 with shortest 4 and longest 259 splits as 256 + 4.
    std::vector<size_t> pieces;
    while (length > 0) {
        size_t piece = std::min(length, longest);
        // Taking only length - shortest leaves exactly shortest pixels for the final piece.
        if (length - piece > 0 && length - piece < shortest)
            piece = length - shortest;
        pieces.push_back(piece);
        length -= piece;
    }
    return pieces;
}

size_t RowBytes(const MbmPicture& picture)
{
    // 1-bit rows round up to whole bytes, so width 10 gives 2 bytes; depth 8 at width 15 gives 15
    // bytes, and depth 24 gives 45.
    return picture.depth == 1 ? (size_t(picture.width) + 7) / 8 : size_t(picture.width) * (picture.depth / 8);
}

bool BitAt(const MbmPicture& picture, size_t i)
{
    size_t row = i / picture.width, column = i % picture.width;
    // The leftmost pixel of each byte is its most significant bit, so column 9 reads bit 6 of the
    // row's second byte.
    return (picture.pixels[row * RowBytes(picture) + column / 8] >> (7 - column % 8)) & 1;
}

void EncodeBitRuns(const MbmPicture& picture, std::vector<uint8_t>& out)
{
    const size_t count = size_t(picture.width) * picture.height;
    // Runs continue across row ends, because i counts pixels rather than bytes, and BitAt skips
    // each row's padding bits.
    for (size_t i = 0; i < count;) {
        bool bit = BitAt(picture, i);
        size_t run = 1;
        while (run < 128 && i + run < count && BitAt(picture, i + run) == bit)
            ++run;
        // The byte is (run - 1) << 1 | bit; capping the run at 128 keeps it within a byte, with a
        // maximum of 127 << 1 | 1 = 255.
        out.push_back(static_cast<uint8_t>((run - 1) << 1 | (bit ? 1 : 0)));
        i += run;
    }
}

// 8-bit compressions 1 to 4.
bool EncodeIndexRuns(const MbmPicture& picture, int compression, std::vector<uint8_t>& out)
{
    const std::vector<uint8_t>& p = picture.pixels;
    for (size_t i = 0; i < p.size();) {
        const uint8_t v = p[i];
        size_t run = 1;
        while (i + run < p.size() && p[i + run] == v)
            ++run;
        i += run;
        if (compression == 1) {
            // Compression 1 writes (count - 1, value) pairs. A run of 300 becomes FF v, then 2B v.
            for (size_t piece : SplitRun(run, 1, 256)) {
                out.push_back(static_cast<uint8_t>(piece - 1));
                out.push_back(v);
            }
            continue;
        }
        // The shortest run of the form, and whether v can stand alone as a literal byte.
        const size_t shortest = compression == 3 ? 3 : 4;
        // Compression 2 uses 0xFF as its run marker and compression 4 uses 0xFF and 0xFE. In
        // compression 3, run bytes occupy 0x80..0xFF, so only values below these can appear as
        // literals.
        const bool literal = compression == 2 ? v < 0xFF : compression == 3 ? v < 0x80 : v < 0xFE;
        if (run < shortest) {
            // One unwritable lone value makes the whole encode fail.
            if (!literal)
                return false;
            out.insert(out.end(), run, v);
            continue;
        }
        // 259 is 4 + 255 for a one-byte count, 130 is 3 + 127, and 65795 is 260 + 65535 for the
        // 16-bit long form.
        const size_t longest = compression == 2 ? 259 : compression == 3 ? 130 : 65795;
        for (size_t piece : SplitRun(run, shortest, longest)) {
            if (compression == 3) {
                // Pieces of 3 to 130 map onto bytes 128 to 255.
                out.push_back(static_cast<uint8_t>(piece + 125));
            } else if (piece <= 259) {
                out.push_back(0xFF);
                out.push_back(static_cast<uint8_t>(piece - 4));
            } else {
                out.push_back(0xFE);
                Put16(out, static_cast<unsigned>(piece - 260));
            }
            out.push_back(v);
        }
    }
    return true;
}

// 24- and 32-bit compression 1: a count byte and one pixel per run of up to 256.
void EncodePixelRuns(const MbmPicture& picture, size_t pixelSize, std::vector<uint8_t>& out)
{
    const uint8_t* p = picture.pixels.data();
    const size_t count = picture.pixels.size() / pixelSize;
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (run < 256 && i + run < count && memcmp(p + i * pixelSize, p + (i + run) * pixelSize, pixelSize) == 0)
            ++run;
        // The count byte is followed by the pixel bytes, 3 or 4 of them.
        out.push_back(static_cast<uint8_t>(run - 1));
        out.insert(out.end(), p + i * pixelSize, p + (i + 1) * pixelSize);
        i += run;
    }
}

// 32-bit compression 2: lone pixels as 4-byte units, runs of 2 to 65,791 as 6 or 8 bytes.
bool EncodeUnits32(const MbmPicture& picture, std::vector<uint8_t>& out)
{
    const uint8_t* p = picture.pixels.data();
    const size_t count = picture.pixels.size() / 4;
    for (size_t i = 0; i < count;) {
        const uint8_t* pixel = p + 4 * i;
        size_t run = 1;
        while (i + run < count && memcmp(pixel, p + 4 * (i + run), 4) == 0)
            ++run;
        i += run;
        if (run == 1) {
            // Every nonzero byte after 0xFF begins a run record here, so a lone pixel can start
            // with 0xFF only if its second byte is 0.
            if (pixel[0] == 0xFF && pixel[1] != 0)
                return false;
            out.insert(out.end(), pixel, pixel + 4);
            continue;
        }
        // Runs of 2 to 255 take the short form FF count pixel, which is 6 bytes. Longer runs take
        // FF 01, then a 16-bit piece - 256, then the pixel, which is 8 bytes; 65791 is 256 +
        // 65535.
        for (size_t piece : SplitRun(run, 2, 65791)) {
            out.push_back(0xFF);
            if (piece <= 255) {
                out.push_back(static_cast<uint8_t>(piece));
                out.insert(out.end(), pixel, pixel + 4);
            } else {
                size_t n = piece - 256;
                out.push_back(1);
                out.push_back(static_cast<uint8_t>(n & 0xFF));
                out.push_back(static_cast<uint8_t>(n >> 8));
                out.insert(out.end(), pixel, pixel + 4);
            }
        }
    }
    return true;
}

// The colour scatter. At each scan position a colour record is written when later pixels of
// the same colour lie within reach (a skip of at most 254 unfilled positions, or a run);
// otherwise the pixel joins a literal group.
void EncodeScatter(const MbmPicture& picture, size_t s, std::vector<uint8_t>& out)
{
    const uint8_t* px = picture.pixels.data();
    const size_t count = picture.pixels.size() / s;
    // A position is marked filled once earlier output covers it; literal pixels and records take
    // unfilled positions in scan order.
    std::vector<bool> filled(count, false);
    auto nextUnfilled = [&](size_t i) {  // first unfilled position after i
        ++i;
        while (i < count && filled[i])
            ++i;
        return i;
    };
    auto same = [&](size_t a, size_t b) { return memcmp(px + a * s, px + b * s, s) == 0; };

    size_t literalCountAt = SIZE_MAX;  // where the open literal group keeps its count
    size_t p = 0;
    for (;;) {
        while (p < count && filled[p])
            ++p;
        if (p == count)
            break;
        // Plan a record for p: the codes that reach later pixels of p's colour.
        std::vector<uint8_t> codes;
        std::vector<size_t> reached;
        size_t q = p;
        filled[p] = true;
        for (;;) {
            size_t j = nextUnfilled(q);
            size_t moves = 1;
            // moves counts the unfilled positions stepped to, including j. With p of colour A, B
            // at 1 and 2, and A at 3, moves is 3.
            while (j < count && moves <= 254 && !same(j, p)) {
                j = nextUnfilled(j);
                ++moves;
            }
            // The record ends when no pixel of p's colour lies within 254 unfilled steps.
            if (j >= count || moves > 254)
                break;
            size_t run = 0;
            // A run is tried only when j is the very next unfilled position, so a run code never
            // also implies a skip.
            if (moves == 1) {
                // The cap of 32897 is 130 + 0x7FFF, the most that the two-byte run form can hold.
                for (size_t k = j; k < count && run < 32897 && same(k, p); k = nextUnfilled(k))
                    ++run;
            }
            if (run >= 2) {
                codes.push_back(0xFF);
                // A run of 2 is written as FF 00 and a run of 129 as FF 7F. A run of 400 gives 270
                // = 0x10E, which is written as FF 81 0E.
                if (run < 130) {
                    codes.push_back(static_cast<uint8_t>(run - 2));
                } else {
                    codes.push_back(static_cast<uint8_t>(0x80 + ((run - 130) >> 8)));
                    codes.push_back(static_cast<uint8_t>((run - 130) & 0xFF));
                }
                for (size_t n = 0; n < run; ++n) {
                    filled[j] = true;
                    reached.push_back(j);
                    // q ends on the last pixel of the run, so the next search starts after it.
                    q = j;
                    j = nextUnfilled(j);
                }
            } else {
                // Skip codes fall in 1 to 254, clear of 0, which ends a record, and 0xFF, which
                // marks a run.
                codes.push_back(static_cast<uint8_t>(moves));
                filled[j] = true;
                reached.push_back(j);
                q = j;
            }
        }
        if (codes.empty()) {
            // A literal group holds 1 to 255 pixels behind its count byte; when the group is full,
            // a new count byte opens the next one.
            if (literalCountAt == SIZE_MAX || out[literalCountAt] == 255) {
                literalCountAt = out.size();
                out.push_back(0);
            }
            ++out[literalCountAt];
            out.insert(out.end(), px + p * s, px + (p + 1) * s);
        } else {
            // A record closes the open group, so the next literal pixel starts a fresh count.
            literalCountAt = SIZE_MAX;
            // A record is written as 0, then the pixel, then its codes, then 0. The leading zero
            // cannot be mistaken for a literal count, which is always at least 1.
            out.push_back(0);
            out.insert(out.end(), px + p * s, px + (p + 1) * s);
            out.insert(out.end(), codes.begin(), codes.end());
            out.push_back(0);
        }
        ++p;
    }
}

}  // namespace

int MbmDepthOfKind(int kind)
{
    // Kinds outside 0..5 get depth 0, which EncodeMbm rejects.
    static const int depths[] = {1, 1, 8, 8, 24, 32};
    return kind >= 0 && kind <= 5 ? depths[kind] : 0;
}

int MbmHighestCompression(int kind)
{
    // -1 for unknown kinds means every compression is rejected.
    static const int highest[] = {1, 1, 4, 1, 2, 3};
    return kind >= 0 && kind <= 5 ? highest[kind] : -1;
}

bool EncodeMbm(const MbmPicture& picture, int kind, int compression, std::vector<uint8_t>* out)
{
    // The pixel buffer must match the geometry exactly; for example, 15 x 15 at depth 8 needs 225
    // bytes.
    if (MbmDepthOfKind(kind) != picture.depth || picture.depth == 0 || compression < 0
        || compression > MbmHighestCompression(kind) || picture.width < 0 || picture.height < 0
        || picture.pixels.size() != RowBytes(picture) * picture.height)
        return false;
    // Each palette entry is 4 bytes, and a trailing partial entry is not counted.
    const size_t entries = picture.palette.size() / 4;
    if ((kind == 0 && entries != 2) || (kind == 2 && (entries < 1 || entries > 256)))
        return false;

    std::vector<uint8_t> body;
    if (kind == 0)
        body = picture.palette;
    if (kind == 2) {
        // Uncompressed kind 2 always carries 256 entries (1024 bytes); compressed kind 2 writes a
        // 16-bit entry count followed by only those entries.
        if (compression == 0) {
            body = picture.palette;
            body.resize(1024, 0);
        } else {
            Put16(body, static_cast<unsigned>(entries));
            body.insert(body.end(), picture.palette.begin(), picture.palette.begin() + entries * 4);
        }
    }
    if (kind == 3 && compression == 0)
        body.resize(1024, 0);  // a block the decoder skips unread

    bool ok = true;
    // 24-bit compression 2 and 32-bit compression 3 fall through to the scatter form.
    if (compression == 0)
        body.insert(body.end(), picture.pixels.begin(), picture.pixels.end());
    else if (picture.depth == 1)
        EncodeBitRuns(picture, body);
    else if (picture.depth == 8)
        ok = EncodeIndexRuns(picture, compression, body);
    else if (compression == 1)
        EncodePixelRuns(picture, picture.depth / 8, body);
    else if (picture.depth == 32 && compression == 2)
        ok = EncodeUnits32(picture, body);
    else
        EncodeScatter(picture, picture.depth / 8, body);
    // out is untouched on failure, because the body is built separately and appended only after
    // success.
    if (!ok)
        return false;

    // The header is "MB", then width and height as little-endian 32-bit values, then kind and
    // compression bytes. The result is appended after whatever out already holds.
    out->push_back('M');
    out->push_back('B');
    Put32(*out, static_cast<uint32_t>(picture.width));
    Put32(*out, static_cast<uint32_t>(picture.height));
    out->push_back(static_cast<uint8_t>(kind));
    out->push_back(static_cast<uint8_t>(compression));
    out->insert(out->end(), body.begin(), body.end());
    return true;
}
