// The byte count of one piece of work (a file's passes, a drive's fill) as the progress view
// sees it: 0 at the start, then no more often than every kReportInterval ms, and where the
// work stopped at the end. A report may have to reach the dialog's thread, and a tree of
// small files would pay that for every block; reading the clock per block costs nothing
// beside a block's write.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ProgressView.h"

class ProgressMeter {
public:
    static constexpr ULONGLONG kReportInterval = 100;

    ProgressMeter(ProgressView& view, uint64_t total) : m_view(view), m_total(total), m_lastReport(GetTickCount64())
    {
        m_view.SetProgress(0, m_total);
    }
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    void Add(uint64_t bytes)
    {
        m_done += bytes;
        const ULONGLONG now = GetTickCount64();
        if (now - m_lastReport >= kReportInterval) {
            m_lastReport = now;
            Report();
        }
    }
    // The work ended here, done or not. A fill can write more than the free space it found
    // at its start (space freed meanwhile): the count never goes past the total.
    void Finish() { Report(); }
    // The work ran to its end, however much it counted on the way.
    void Complete()
    {
        m_done = m_total;
        Report();
    }

private:
    void Report() { m_view.SetProgress(m_done < m_total ? m_done : m_total, m_total); }

    ProgressView& m_view;
    uint64_t m_total;
    uint64_t m_done = 0;
    ULONGLONG m_lastReport;
};
