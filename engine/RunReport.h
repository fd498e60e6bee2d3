// What a run says at its end, shared by the erase job and the free-space clean job: each
// drive's clean in words, the lines of the detail box, and the sound of a failure.
#pragma once
#include <cstddef>

#include "FreeSpaceClean.h"
#include "Owners.h"
#include "ProgressView.h"

// What a drive's free-space clean came to, as a format with one %ls for the drive; null where
// no clean was due.
const wchar_t* CleanWords(CleanOutcome outcome);

// Lines for the detail box (a multi-line edit control, whose lines end in CR LF), gathered
// as the run goes. A line that finds no memory is left out; the rest still show.
class DetailLines {
public:
    void Append(const wchar_t* line);
    // The drive's clean in its words; nothing when no clean was due.
    void AppendClean(const DriveCleanReport& clean);
    // The lines after the text, on lines of their own.
    void ShowAfter(ProgressView& view, const wchar_t* text);

private:
    UniqueMalloc<wchar_t> m_text;
    size_t m_length = 0;
};

// The system's exclamation, started without waiting for it (and told to the test hook).
void PlayExclamation();

// A run's last steps, once its status and detail are written: Cancel becomes "Close", the
// finished flag is set, and the dialog is asked to close by itself (closeByItself) or the
// exclamation sounds (failed). Last of all the run is given up: from then on the owner of the
// selection may go, and another run may start.
void EndRun(ProgressView& view, bool closeByItself, bool failed);
