// The ids of the string table (Texts.rc): every text the code shows the user, each written once
// in the table and loaded by id (LoadText, base/ModuleText.h). The resource compiler reads only
// the preprocessor, so the ids are macros, and the code uses the same names.
//
// The table keeps its texts in blocks of 16 ids (id / 16 + 1 names the block), so each source
// of texts takes blocks of its own:
//   1000-1015  the product's name and the menu items (shellext/)
//   1016-1047  the questions asked before a run (shellext/Confirmation, FlashSentence)
//   1048-1063  the notices (shellext/CommandInvocation)
//   1064-1079  the settings dialog's texts set in code (ui/SettingsDialog)
//   2000-2015  the run's status lines, the detail's first line and the dialog's button (ui/RunWords)
//   2016-2031  each drive's free-space clean, as formats of the drive (ui/RunWords)
//   2032-2047  the question before a whole drive is erased (engine/FolderWalker)
//   2048-2063  the note on a flash volume, in pieces (engine/DeviceKind)
//   2064-2999  kept for the run's words to come
#pragma once

#define IDS_PRODUCT_CAPTION 1000  // the title of the product's own message boxes
#define IDS_ERASE_ITEM 1001       // the classic menu's item; the first menu shows it without "&"
#define IDS_CLEAN_ITEM 1002       // below it when every selected item is a drive
#define IDS_ERASE_HELP 1003
#define IDS_CLEAN_HELP 1004

#define IDS_ERASE_CAPTION_SELECTED 1016  // after the product's name
#define IDS_ERASE_QUESTION_START 1017
#define IDS_ERASE_QUESTION_ONE 1018
#define IDS_ERASE_QUESTION_SEVERAL 1019
#define IDS_ERASE_ONE_OBJECT 1020  // the caption's end when the one name is too long
#define IDS_ERASE_OBJECTS 1021     // after the count
#define IDS_CLEAN_CAPTION 1032     // after the product's name
#define IDS_CLEAN_QUESTION_START 1033
#define IDS_CLEAN_QUESTION_ONE 1034
#define IDS_CLEAN_QUESTION_SEVERAL 1035
#define IDS_CLEAN_DRIVE_COUNT 1036     // a printf format of one int: more drives than are named
#define IDS_CLEAN_LAST_SEPARATOR 1037  // between the last two drives named
#define IDS_CLEAN_SEPARATOR 1038       // between the others
#define IDS_FLASH_SENTENCE 1039        // added on a line of its own when a path lies on flash

#define IDS_STILL_RUNNING 1048

#define IDS_SETTINGS_RANGE_HINT 1064  // the pass count's edit while the count is automatic

#define IDS_STATUS_ALL_ERASED 2000
#define IDS_STATUS_SOME_NOT_ERASED 2001
#define IDS_STATUS_ERASE_ABORTED 2002
#define IDS_STATUS_ALL_CLEANED 2003
#define IDS_STATUS_NOT_CLEANED_EVERYWHERE 2004
#define IDS_STATUS_CLEAN_ABORTED 2005
#define IDS_STATUS_NOT_STARTED 2006     // no worker could be started
#define IDS_DETAIL_SOME_NOT_ERASED 2007  // the detail's first line after some failures
#define IDS_CLOSE 2008                   // the dialog's button once the run has ended

// Formats of one %ls, the drive as shown (C:\ or \\server\share\).
#define IDS_CLEAN_FINISHED 2016
#define IDS_CLEAN_ABORTED 2017
#define IDS_CLEAN_COULD_NOT_START 2018
#define IDS_CLEAN_FAILED_PARTWAY 2019
#define IDS_CLEAN_NETWORK_DRIVE 2020
#define IDS_CLEAN_OPTICAL_DRIVE 2021
#define IDS_CLEAN_READ_ONLY_DRIVE 2022
#define IDS_CLEAN_CANNOT_OPEN 2023
#define IDS_CLEAN_FILES_LEFT 2024
#define IDS_CLEAN_QUOTA 2025  // after the drive's line when quotas kept free space out of reach

#define IDS_WHOLE_DRIVE_QUESTION 2032  // a format of one %ls, the drive's root

#define IDS_FLASH_NOTE 2048          // a format: the root, then IDS_FLASH_ONCE or _TIMES, then _TRIMMED or nothing
#define IDS_FLASH_ONCE 2049
#define IDS_FLASH_TIMES 2050         // a format of one int, the pass count
#define IDS_FLASH_TRIMMED 2051
