// The data an erase leaves on the disk against the generator's stream: the streams of every
// clock reading between two moments, and a check that stretches of data continue one of them.
#pragma once
#include <windows.h>

#include <algorithm>
#include <set>
#include <vector>

#include "ChaoticGenerator.h"

// The generator's streams for every second from before to after, one per distinct seed.
inline std::vector<ChaoticGenerator> CandidateGenerators(const SYSTEMTIME& before, const SYSTEMTIME& after)
{
    FILETIME first, last;
    SystemTimeToFileTime(&before, &first);
    SystemTimeToFileTime(&after, &last);
    ULARGE_INTEGER t, end;
    t.LowPart = first.dwLowDateTime;
    t.HighPart = first.dwHighDateTime;
    end.LowPart = last.dwLowDateTime;
    end.HighPart = last.dwHighDateTime;
    t.QuadPart -= t.QuadPart % 10000000;
    std::vector<ChaoticGenerator> out;
    std::set<uint32_t> seeds;
    for (; t.QuadPart <= end.QuadPart; t.QuadPart += 10000000) {
        FILETIME ft{t.LowPart, t.HighPart};
        SYSTEMTIME st;
        FileTimeToSystemTime(&ft, &st);
        ClockReading reading{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
        if (!seeds.insert(ClockSeed(reading)).second)
            continue;
        ChaoticGenerator g{};
        ReseedFromReading(g, reading);
        out.push_back(g);
    }
    return out;
}

// Whether the stretches, one after the other, are the start of the scalar stream of one of
// the candidates.
inline bool MatchesSomeClockReading(const std::vector<ChaoticGenerator>& candidates,
                                    const std::vector<std::vector<uint8_t>>& stretches)
{
    size_t total = 0;
    for (const auto& s : stretches)
        total += s.size();
    for (ChaoticGenerator g : candidates) {
        std::vector<uint8_t> stream(total);
        FillChaoticBytesScalar(g, stream.data(), stream.size());
        bool all = true;
        size_t at = 0;
        for (size_t i = 0; i < stretches.size() && all; at += stretches[i].size(), ++i)
            all = std::equal(stretches[i].begin(), stretches[i].end(), stream.begin() + at);
        if (all)
            return true;
    }
    return false;
}

