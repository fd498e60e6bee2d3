// The title of the product's own message boxes: the question before a whole drive is erased
// and the notice that an erase is still running.
#pragma once

constexpr wchar_t kProductCaption[] = L"Nimbrel Obliva";
