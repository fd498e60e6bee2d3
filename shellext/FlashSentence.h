// The sentence a question adds when what it is about lies on flash storage: overwriting there
// cannot reach the older copies the device keeps, and the user should know before choosing.
#pragma once
#include <cstddef>

#include "PathList.h"

// Appends the sentence (IDS_FLASH_SENTENCE in the module's string table) on a line of its own
// after text (of capacity characters, terminator included) when any selected path lies on
// flash, asking each volume's device once. Text that would not fit whole is not added. False
// only when the sentence is needed and the string table cannot give it.
bool AppendFlashSentence(wchar_t* text, size_t capacity, const PathList& selection);
