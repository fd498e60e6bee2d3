// The vector kernels of the chaotic-data generator. SSE2 is the baseline (on i686 this file
// alone is built with -msse2, and the kernel is only called after the processor says it has
// SSE2); the AVX2 kernel is compiled for AVX2 by its function attribute and called only when
// the processor and the system support it, so nothing else in the module needs either.
//
// Per lane and step the words advance by the scalar formulas rewritten with one shift fewer
// each, since the vector shifts are what limits the speed:
//   ((s >> 15) ^ (s >> 6)) & 0x1FFF   = ((s ^ (s << 9)) >> 15) & 0x1FFF
//   ((s >> 9)  ^ (s >> 7)) & 0xFFFFF  = ((s ^ (s << 2)) >> 9)  & 0xFFFFF
//   ((s >> 14) ^ (s >> 8)) & 0x1FFFF  = ((s ^ (s << 6)) >> 14) & 0x1FFFF
// (logical shifts distribute over XOR, and (s << 9) >> 15 equals s >> 6 in every bit that the
// mask keeps; likewise for the other two).
//
// The byte rule: n >> 24, one less when n is a nonzero multiple of 2^24, is the top byte of
// n - 1 for every n but 0, whose byte is 0; so the byte is the top byte of n - 1 - (n == 0 ? -1 : 0)
// with the comparison giving all ones.
#include "ChaoticLanes.h"

#ifdef NIMBREL_CHAOTIC_LANES
#include <immintrin.h>

// Windows promises i686 code only a 4-byte aligned stack, and the kernels keep 16- and
// 32-byte values there.
#if defined(__i386__)
#define LANES_ENTRY __attribute__((force_align_arg_pointer))
#else
#define LANES_ENTRY
#endif

#define SSE2_INLINE inline __attribute__((always_inline))
#define AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

namespace {

SSE2_INLINE __m128i Step(__m128i& s1, __m128i& s2, __m128i& s3)
{
    __m128i low = _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(s1, _mm_slli_epi32(s1, 9)), 15), _mm_set1_epi32(0x1FFF));
    s1 = _mm_xor_si128(low, _mm_slli_epi32(s1, 13));
    low = _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(s2, _mm_slli_epi32(s2, 2)), 9), _mm_set1_epi32(0xFFFFF));
    s2 = _mm_xor_si128(low, _mm_slli_epi32(s2, 20));
    low = _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(s3, _mm_slli_epi32(s3, 6)), 14), _mm_set1_epi32(0x1FFFF));
    s3 = _mm_xor_si128(low, _mm_slli_epi32(s3, 17));
    return _mm_xor_si128(_mm_xor_si128(s1, s2), s3);
}

// The next value's byte, in the top byte of each lane.
SSE2_INLINE __m128i NextTopByte(__m128i& s1, __m128i& s2, __m128i& s3)
{
    const __m128i n = Step(s1, s2, s3);
    const __m128i isZero = _mm_cmpeq_epi32(n, _mm_setzero_si128());
    return _mm_sub_epi32(_mm_add_epi32(n, _mm_set1_epi32(-1)), isZero);
}

// Four steps: each lane's four bytes in one 32-bit word, the first step's byte lowest.
SSE2_INLINE __m128i FourBytes(__m128i& s1, __m128i& s2, __m128i& s3)
{
    const __m128i b0 = _mm_srli_epi32(NextTopByte(s1, s2, s3), 24);
    const __m128i b1 = _mm_and_si128(_mm_srli_epi32(NextTopByte(s1, s2, s3), 16), _mm_set1_epi32(0xFF00));
    const __m128i b2 = _mm_and_si128(_mm_srli_epi32(NextTopByte(s1, s2, s3), 8), _mm_set1_epi32(0xFF0000));
    const __m128i b3 = _mm_and_si128(NextTopByte(s1, s2, s3), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    return _mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3));
}

// Sixteen steps of four lanes; lane k's sixteen bytes go to lane0 + k * stretch.
SSE2_INLINE void Round(__m128i& s1, __m128i& s2, __m128i& s3, uint8_t* lane0, size_t stretch)
{
    const __m128i p0 = FourBytes(s1, s2, s3);
    const __m128i p1 = FourBytes(s1, s2, s3);
    const __m128i p2 = FourBytes(s1, s2, s3);
    const __m128i p3 = FourBytes(s1, s2, s3);
    // 4 x 4 transpose: from one word per step group and lane to one row per lane.
    const __m128i a = _mm_unpacklo_epi32(p0, p1);
    const __m128i b = _mm_unpackhi_epi32(p0, p1);
    const __m128i c = _mm_unpacklo_epi32(p2, p3);
    const __m128i d = _mm_unpackhi_epi32(p2, p3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane0), _mm_unpacklo_epi64(a, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane0 + stretch), _mm_unpackhi_epi64(a, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane0 + 2 * stretch), _mm_unpacklo_epi64(b, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane0 + 3 * stretch), _mm_unpackhi_epi64(b, d));
}

AVX2_INLINE __m256i Step(__m256i& s1, __m256i& s2, __m256i& s3)
{
    __m256i low = _mm256_and_si256(_mm256_srli_epi32(_mm256_xor_si256(s1, _mm256_slli_epi32(s1, 9)), 15),
                                   _mm256_set1_epi32(0x1FFF));
    s1 = _mm256_xor_si256(low, _mm256_slli_epi32(s1, 13));
    low = _mm256_and_si256(_mm256_srli_epi32(_mm256_xor_si256(s2, _mm256_slli_epi32(s2, 2)), 9),
                           _mm256_set1_epi32(0xFFFFF));
    s2 = _mm256_xor_si256(low, _mm256_slli_epi32(s2, 20));
    low = _mm256_and_si256(_mm256_srli_epi32(_mm256_xor_si256(s3, _mm256_slli_epi32(s3, 6)), 14),
                           _mm256_set1_epi32(0x1FFFF));
    s3 = _mm256_xor_si256(low, _mm256_slli_epi32(s3, 17));
    return _mm256_xor_si256(_mm256_xor_si256(s1, s2), s3);
}

AVX2_INLINE __m256i NextTopByte(__m256i& s1, __m256i& s2, __m256i& s3)
{
    const __m256i n = Step(s1, s2, s3);
    const __m256i isZero = _mm256_cmpeq_epi32(n, _mm256_setzero_si256());
    return _mm256_sub_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(-1)), isZero);
}

AVX2_INLINE __m256i FourBytes(__m256i& s1, __m256i& s2, __m256i& s3)
{
    const __m256i b0 = _mm256_srli_epi32(NextTopByte(s1, s2, s3), 24);
    const __m256i b1 = _mm256_and_si256(_mm256_srli_epi32(NextTopByte(s1, s2, s3), 16), _mm256_set1_epi32(0xFF00));
    const __m256i b2 = _mm256_and_si256(_mm256_srli_epi32(NextTopByte(s1, s2, s3), 8), _mm256_set1_epi32(0xFF0000));
    const __m256i b3 =
        _mm256_and_si256(NextTopByte(s1, s2, s3), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    return _mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3));
}

// Sixteen steps of eight lanes. The unpacks work within each 128-bit half, so the low half
// transposes lanes 0 to 3 and the high half lanes 4 to 7.
AVX2_INLINE void Round(__m256i& s1, __m256i& s2, __m256i& s3, uint8_t* lane0, size_t stretch)
{
    const __m256i p0 = FourBytes(s1, s2, s3);
    const __m256i p1 = FourBytes(s1, s2, s3);
    const __m256i p2 = FourBytes(s1, s2, s3);
    const __m256i p3 = FourBytes(s1, s2, s3);
    const __m256i a = _mm256_unpacklo_epi32(p0, p1);
    const __m256i b = _mm256_unpackhi_epi32(p0, p1);
    const __m256i c = _mm256_unpacklo_epi32(p2, p3);
    const __m256i d = _mm256_unpackhi_epi32(p2, p3);
    const __m256i rows[4] = {_mm256_unpacklo_epi64(a, c), _mm256_unpackhi_epi64(a, c),
                             _mm256_unpacklo_epi64(b, d), _mm256_unpackhi_epi64(b, d)};
    for (size_t k = 0; k < 4; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane0 + k * stretch), _mm256_castsi256_si128(rows[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane0 + (k + 4) * stretch), _mm256_extracti128_si256(rows[k], 1));
    }
}

}  // namespace

// The words are loaded and stored unaligned: Windows x86_64 code cannot count on the 32-byte
// alignment of a local. Two vectors of lanes at a time, so that one's shifts fill the gaps
// in the other's chain.
// i686 has only eight vector registers, too few for two sets of words: one vector at a time.
LANES_ENTRY void FillLanesSse2(LaneWords& words, uint8_t* buffer, size_t stretch)
{
#if defined(__i386__)
    for (size_t group = 0; group < kSse2Lanes; group += 4) {
        __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.s1 + group));
        __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.s2 + group));
        __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.s3 + group));
        uint8_t* lanes = buffer + group * stretch;
        for (size_t t = 0; t < stretch; t += kLaneRound)
            Round(a1, a2, a3, lanes + t, stretch);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.s1 + group), a1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.s2 + group), a2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.s3 + group), a3);
    }
    return;
#endif
    for (size_t group = 0; group < kSse2Lanes; group += 8) {
        __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.s1 + group));
        __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.s2 + group));
        __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.s3 + group));
        __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.s1 + group + 4));
        __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.s2 + group + 4));
        __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words.s3 + group + 4));
        uint8_t* lanes = buffer + group * stretch;
        for (size_t t = 0; t < stretch; t += kLaneRound) {
            Round(a1, a2, a3, lanes + t, stretch);
            Round(b1, b2, b3, lanes + 4 * stretch + t, stretch);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.s1 + group), a1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.s2 + group), a2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.s3 + group), a3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.s1 + group + 4), b1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.s2 + group + 4), b2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words.s3 + group + 4), b3);
    }
}

LANES_ENTRY __attribute__((target("avx2"))) void FillLanesAvx2(LaneWords& words, uint8_t* buffer, size_t stretch)
{
    for (size_t group = 0; group < kAvx2Lanes; group += 16) {
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words.s1 + group));
        __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words.s2 + group));
        __m256i a3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words.s3 + group));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words.s1 + group + 8));
        __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words.s2 + group + 8));
        __m256i b3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words.s3 + group + 8));
        uint8_t* lanes = buffer + group * stretch;
        for (size_t t = 0; t < stretch; t += kLaneRound) {
            Round(a1, a2, a3, lanes + t, stretch);
            Round(b1, b2, b3, lanes + 8 * stretch + t, stretch);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words.s1 + group), a1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words.s2 + group), a2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words.s3 + group), a3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words.s1 + group + 8), b1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words.s2 + group + 8), b2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words.s3 + group + 8), b3);
    }
}

#endif
