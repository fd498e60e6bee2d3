// The title of the question before a whole drive is erased, which the engine asks. The
// shell extension's own boxes take the same title from the string table (IDS_PRODUCT_CAPTION,
// resources/Texts.rc); this copy goes when the run's sentences join the table.
#pragma once

constexpr wchar_t kProductCaption[] = L"Nimbrel Obliva";
