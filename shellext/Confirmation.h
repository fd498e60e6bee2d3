// The confirmation question asked before an erase: its caption names the selection.
#pragma once
#include "PathList.h"

struct Confirmation {
    wchar_t caption[64];  // start (26) + a quoted name of at most 21, or a count + " objects"
    wchar_t text[128];    // the two lines of the question
};

// Fills the caption and the text for a selection of at least one path.
void ComposeConfirmation(const PathList& selection, Confirmation& result);

// The question asked before the free space of drives is cleaned.
struct CleanConfirmation {
    wchar_t caption[64];
    wchar_t text[1024];  // up to three drives named (each at most 259 characters), then two sentences
};

// Fills the caption and the text for a selection of at least one drive root.
void ComposeCleanConfirmation(const PathList& selection, CleanConfirmation& result);
