#include "RunReport.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>
#include <cwchar>

#include "EngineTestHooks.h"
#include "EraseState.h"

const wchar_t* CleanWords(CleanOutcome outcome)
{
    switch (outcome) {
    case CleanOutcome::Finished:
        return L"The free space of %ls has been cleaned.";
    case CleanOutcome::Aborted:
        return L"The cleaning of the free space of %ls has been aborted.";
    case CleanOutcome::CouldNotStart:
        return L"The free space of %ls could not be cleaned.";
    case CleanOutcome::FailedPartway:
        return L"The free space of %ls has been cleaned only in part.";
    case CleanOutcome::NetworkDrive:
        return L"The free space of %ls cannot be cleaned: it is a network drive.";
    case CleanOutcome::OpticalDrive:
        return L"The free space of %ls cannot be cleaned: it is a CD or DVD drive.";
    case CleanOutcome::ReadOnlyDrive:
        return L"The free space of %ls cannot be cleaned: the drive is read-only.";
    case CleanOutcome::CannotOpen:
        return L"The free space of %ls cannot be cleaned: the drive cannot be opened.";
    case CleanOutcome::FilesLeft:
        return L"Files that the cleaning of %ls made could not all be removed from it.";
    case CleanOutcome::NotRun:
        break;
    }
    return nullptr;
}

void DetailLines::Append(const wchar_t* line)
{
    const size_t lineLength = std::wcslen(line);
    const size_t separator = m_length ? 2 : 0;
    wchar_t* grown =
        static_cast<wchar_t*>(std::realloc(m_text.get(), (m_length + separator + lineLength + 1) * sizeof(wchar_t)));
    if (!grown)
        return;
    m_text.release();
    m_text.reset(grown);
    if (separator) {
        grown[m_length++] = L'\r';
        grown[m_length++] = L'\n';
    }
    std::wmemcpy(grown + m_length, line, lineLength + 1);
    m_length += lineLength;
}

void DetailLines::AppendClean(const DriveCleanReport& clean)
{
    const wchar_t* words = CleanWords(clean.outcome);
    if (!words)
        return;
    wchar_t line[kNtPathCapacity + 80];
    std::swprintf(line, sizeof line / sizeof line[0], words, clean.drive);
    Append(line);
    if (clean.quotaLimited) {
        std::swprintf(line, sizeof line / sizeof line[0],
                      L"Disk quotas kept part of the free space of %ls out of reach.", clean.drive);
        Append(line);
    }
}

void DetailLines::ShowAfter(ProgressView& view, const wchar_t* text)
{
    if (!m_length) {
        view.SetDetailText(text);
        return;
    }
    DetailLines all;
    if (*text)
        all.Append(text);
    all.Append(m_text.get());
    view.SetDetailText(all.m_length ? all.m_text.get() : m_text.get());
}

void PlayExclamation()
{
    if (g_engineTestHooks.soundStarted)
        g_engineTestHooks.soundStarted(g_engineTestHooks.context, L"SystemExclamation");
    PlaySoundW(L"SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
}

void EndRun(ProgressView& view, bool closeByItself, bool failed)
{
    view.SetCancelText(L"Close");
    g_eraseState.finished = 1;
    if (closeByItself)
        view.RequestClose();
    else if (failed)
        PlayExclamation();
    InterlockedExchange(&g_jobRunning, 0);
}
