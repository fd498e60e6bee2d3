/*
 * Grows the run's note text and its list of drive reports one entry at a time with realloc, and
 * starts the exclamation sound. When a realloc fails, the old block and its length stay as they
 * were.
 */
#include "RunReport.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>
#include <cwchar>

#include "EngineTestHooks.h"

void DetailLines::Append(const wchar_t* line)
{
    const size_t lineLength = std::wcslen(line);
    // The first line gets no separator and each later one gets CR LF before it: "a" and then "b"
    // need 1 + 2 + 1 + 1 = 5 characters and give "a\r\nb".
    const size_t separator = m_length ? 2 : 0;
    wchar_t* grown =
        static_cast<wchar_t*>(std::realloc(m_text.get(), (m_length + separator + lineLength + 1) * sizeof(wchar_t)));
    if (!grown)
        return;
    // realloc has already freed or moved the old block, so it is released before grown is taken
    // in; otherwise reset would free it a second time.
    m_text.release();
    m_text.reset(grown);
    if (separator) {
        grown[m_length++] = L'\r';
        grown[m_length++] = L'\n';
    }
    // The terminator is copied too, but it is not counted in m_length, so the next line writes
    // over it.
    std::wmemcpy(grown + m_length, line, lineLength + 1);
    m_length += lineLength;
}

void DriveReports::Append(const DriveCleanReport& report)
{
    // A report of no clean is dropped, so Count holds only the drives whose clean ran.
    if (report.outcome == CleanOutcome::NotRun)
        return;
    DriveCleanReport* grown =
        static_cast<DriveCleanReport*>(std::realloc(m_reports.get(), (m_count + 1) * sizeof(DriveCleanReport)));
    if (!grown)
        return;
    m_reports.release();
    m_reports.reset(grown);
    grown[m_count++] = report;
}

void PlayExclamation()
{
    // The hook hears of the sound before it starts; SND_ASYNC returns at once, and SND_NODEFAULT
    // plays nothing if the alias has no sound.
    if (g_engineTestHooks.soundStarted)
        g_engineTestHooks.soundStarted(g_engineTestHooks.context, L"SystemExclamation");
    PlaySoundW(L"SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
}
