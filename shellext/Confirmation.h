// The confirmation question asked before an erase: its caption names the selection.
#pragma once
#include "PathList.h"

#ifdef _WIN32
#include "ModuleText.h"
#endif

// The words the erase question is made of. The composing is portable; on Windows the words
// come from the module's string table (LoadConfirmationWords below).
struct ConfirmationWords {
    const wchar_t* productCaption;   // the caption's start
    const wchar_t* captionSelected;  // after the product caption
    const wchar_t* start;            // the text's first line, line break included
    const wchar_t* one;              // the second line for one path
    const wchar_t* several;          // the second line for several
    const wchar_t* oneObject;        // the caption's end when the one name is too long
    const wchar_t* objects;          // after the count of several
};

struct Confirmation {
    wchar_t caption[64];  // start (26) + a quoted name of at most 21, or a count + " objects"
    wchar_t text[320];    // the two lines of the question, and the flash sentence's line
};

// Fills the caption and the text for a selection of at least one path.
void ComposeConfirmation(const PathList& selection, const ConfirmationWords& words, Confirmation& result);

// The words of the question asked before the free space of drives is cleaned.
struct CleanConfirmationWords {
    const wchar_t* productCaption;  // the caption's start
    const wchar_t* captionClean;    // after the product caption
    const wchar_t* start;           // before the drives
    const wchar_t* one;             // after one drive
    const wchar_t* several;         // after several
    const wchar_t* driveCount;      // a printf format of one int, for more drives than are named
    const wchar_t* lastSeparator;   // between the last two drives named
    const wchar_t* separator;       // between the others
};

struct CleanConfirmation {
    wchar_t caption[64];
    wchar_t text[1024];  // up to three drives named (each at most 259 characters), then two sentences
};

// Fills the caption and the text for a selection of at least one drive root.
void ComposeCleanConfirmation(const PathList& selection, const CleanConfirmationWords& words,
                              CleanConfirmation& result);

#ifdef _WIN32
// The words of each question from the module's string table, held in texts. False when any
// could not be loaded: no question is asked then.
bool LoadConfirmationWords(ModuleTexts& texts, ConfirmationWords& words);
bool LoadCleanConfirmationWords(ModuleTexts& texts, CleanConfirmationWords& words);
#endif
