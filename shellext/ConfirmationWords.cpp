// The questions' words from the module's string table (Windows only; the composing itself is
// portable, in Confirmation.cpp).
#include "Confirmation.h"

#include "TextIds.h"

bool LoadConfirmationWords(ModuleTexts& texts, ConfirmationWords& words)
{
    // A braced list is evaluated in order, so the texts lie in the buffer as listed.
    words = {texts.Add(IDS_PRODUCT_CAPTION), texts.Add(IDS_ERASE_CAPTION_SELECTED),
             texts.Add(IDS_ERASE_QUESTION_START), texts.Add(IDS_ERASE_QUESTION_ONE),
             texts.Add(IDS_ERASE_QUESTION_SEVERAL), texts.Add(IDS_ERASE_ONE_OBJECT), texts.Add(IDS_ERASE_OBJECTS)};
    return !texts.Failed();
}

bool LoadCleanConfirmationWords(ModuleTexts& texts, CleanConfirmationWords& words)
{
    words = {texts.Add(IDS_PRODUCT_CAPTION), texts.Add(IDS_CLEAN_CAPTION), texts.Add(IDS_CLEAN_QUESTION_START),
             texts.Add(IDS_CLEAN_QUESTION_ONE), texts.Add(IDS_CLEAN_QUESTION_SEVERAL),
             texts.Add(IDS_CLEAN_DRIVE_COUNT), texts.Add(IDS_CLEAN_LAST_SEPARATOR), texts.Add(IDS_CLEAN_SEPARATOR)};
    return !texts.Failed();
}
