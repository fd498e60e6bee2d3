// What a run comes to, as the erase job and the free-space clean job hand it back: the
// outcome, whether something could not be done, each drive's clean and the lines of notes
// that go after them. The words for all of it are the dialog's (ui/RunWords.h
// picks them from the string table).
#pragma once
#include <cstddef>

#include "FreeSpaceClean.h"
#include "Owners.h"

enum class RunOutcome {
    // An erase run:
    AllErased,      // every selected object was erased
    SomeNotErased,  // the run went to its end, and some objects could not be erased
    EraseAborted,   // Cancel came, or a whole drive was declined
    // A free-space clean run:
    AllCleaned,            // every drive's free space was cleaned
    NotCleanedEverywhere,  // the run went to its end, and some drive's clean did not
    CleanAborted,          // Cancel came
};

// Lines of text (ending in CR LF between them, as the multi-line detail box takes them),
// gathered as the run goes. A line that finds no memory is left out; the rest still show.
class DetailLines {
public:
    void Append(const wchar_t* line);
    // The lines so far, or null when there are none.
    const wchar_t* Text() const { return m_length ? m_text.get() : nullptr; }

private:
    UniqueMalloc<wchar_t> m_text;
    size_t m_length = 0;
};

// The drives whose free-space clean was due, in the order of the selection, each with what it
// came to. A report that finds no memory is left out; the rest still show.
class DriveReports {
public:
    // Nothing for a report of no clean (CleanOutcome::NotRun).
    void Append(const DriveCleanReport& report);
    size_t Count() const { return m_count; }
    const DriveCleanReport& At(size_t index) const { return m_reports.get()[index]; }

private:
    UniqueMalloc<DriveCleanReport> m_reports;
    size_t m_count = 0;
};

struct RunResult {
    RunOutcome outcome = RunOutcome::AllErased;
    // Something could not be done (an object not erased, a drive not cleaned): a dialog left
    // open sounds the exclamation.
    bool failed = false;
    DriveReports cleans;
    DetailLines notes;  // after the cleans: what the erase could do on each flash volume
};

// The system's exclamation, started without waiting for it (and told to the test hook).
void PlayExclamation();
