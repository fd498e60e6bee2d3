// The vector kernels of the chaotic-data generator (ChaoticLanes.cpp). Each lane is one
// generator that fills its own stretch of the block; the caller jumps every lane to the
// start of its stretch beforehand and continues the stream from the last lane's words.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define NIMBREL_CHAOTIC_LANES 1
#endif

constexpr size_t kLaneRound = 16;  // bytes a lane makes per round; stretches are multiples
constexpr size_t kSse2Lanes = 16;
constexpr size_t kAvx2Lanes = 32;
constexpr size_t kMaxLanes = 32;

// The three words of every lane, lane i at index i.
struct alignas(32) LaneWords {
    uint32_t s1[kMaxLanes];
    uint32_t s2[kMaxLanes];
    uint32_t s3[kMaxLanes];
};

#ifdef NIMBREL_CHAOTIC_LANES
// Lane i fills buffer[i * stretch, (i + 1) * stretch) and its words are advanced by stretch
// values. stretch is a multiple of kLaneRound; buffer needs no particular alignment.
void FillLanesSse2(LaneWords& words, uint8_t* buffer, size_t stretch);
void FillLanesAvx2(LaneWords& words, uint8_t* buffer, size_t stretch);
#endif
