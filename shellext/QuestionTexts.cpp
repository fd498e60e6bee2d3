// The questions' words from the module's string table (Windows only; the composing itself is
// portable, in Confirmation.cpp).
#include "Confirmation.h"

#include "TextIds.h"

// Loads seven texts from the string table and collects their pointers into m_words in this order.
// m_loaded is true only when every one of the seven loaded, so a single missing text marks the
// whole set as unusable.
EraseQuestionTexts::EraseQuestionTexts()
    : m_productCaption(kProductCaptionText),
      m_captionSelected(kEraseCaptionSelectedText),
      m_start(kEraseQuestionStartText),
      m_one(kEraseQuestionOneText),
      m_several(kEraseQuestionSeveralText),
      m_oneObject(kEraseOneObjectText),
      m_objects(kEraseObjectsText),
      m_words{m_productCaption.Get(), m_captionSelected.Get(), m_start.Get(), m_one.Get(),
              m_several.Get(),        m_oneObject.Get(),       m_objects.Get()},
      m_loaded(m_productCaption.Loaded() && m_captionSelected.Loaded() && m_start.Loaded() && m_one.Loaded() &&
               m_several.Loaded() && m_oneObject.Loaded() && m_objects.Loaded())
{
}

// Follows the same pattern with eight texts: the product caption is the same string the erase set
// uses, and the drive count and both separators are added here. m_loaded needs all eight to have
// loaded.
CleanQuestionTexts::CleanQuestionTexts()
    : m_productCaption(kProductCaptionText),
      m_captionClean(kCleanCaptionText),
      m_start(kCleanQuestionStartText),
      m_one(kCleanQuestionOneText),
      m_several(kCleanQuestionSeveralText),
      m_driveCount(kCleanDriveCountText),
      m_lastSeparator(kCleanLastSeparatorText),
      m_separator(kCleanSeparatorText),
      m_words{m_productCaption.Get(), m_captionClean.Get(), m_start.Get(),         m_one.Get(),
              m_several.Get(),        m_driveCount.Get(),   m_lastSeparator.Get(), m_separator.Get()},
      m_loaded(m_productCaption.Loaded() && m_captionClean.Loaded() && m_start.Loaded() && m_one.Loaded() &&
               m_several.Loaded() && m_driveCount.Loaded() && m_lastSeparator.Loaded() && m_separator.Loaded())
{
}
