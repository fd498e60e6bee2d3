// The sentence a question adds when what it is about lies on flash storage: overwriting there
// cannot reach the older copies the device keeps, and the user should know before choosing.
#pragma once
#include <cstddef>

#include "PathList.h"

constexpr wchar_t kFlashSentence[] =
    L"On flash storage overwriting is only best effort; cleaning the free space, and the device's own "
    L"sanitize or encryption, reach further.";

// Appends the sentence on a line of its own after text (of capacity characters, terminator
// included) when any selected path lies on flash, asking each volume's device once. Text that
// would not fit whole is not added.
void AppendFlashSentence(wchar_t* text, size_t capacity, const PathList& selection);
