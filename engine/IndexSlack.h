// A folder's index keeps more than its live entries. NTFS holds a folder's names in an index
// (the $I30 index of the folder's MFT record and its index blocks); measured on ntfs-3g, when an
// entry goes, the entries after it move down and the bytes past the new end of the live
// entries keep what was there: whole copies of the names of files deleted long before, with
// their sizes and times, until the live entries grow over that place again. Microsoft's
// documentation does not describe the index's layout on disk, nor what Windows' NTFS leaves
// past the live entries when one goes; the overwrite below relies on nothing but what any
// index does: a folder that holds more names takes more room in its index.
//
// The overwrite lets the folder's own index grow over that place: it creates entries of its
// own in the folder, with names of one character repeated (the longest first, then shorter
// and shorter ones, which fill what is left near a block's end in finer steps), holds them
// all open, then lets them all go. The entries are empty folders: an index entry holds the
// same name record whatever it names, and the folder overwritten is the root of a drive,
// where a standard user may make folders but no files (see FreeSpaceClean.h: the default
// entries of a system drive's root grant "Create folders / append data" there, not "Create
// files / write data"). It creates and removes only its own entries; a name that is taken is
// passed over, never opened. Every entry is made to go when its handle closes (also when the
// process ends), so none outlives the overwrite, whichever way it ends. It reaches the part of the index where such names fall:
// in a folder whose index spans many blocks, the blocks whose names sort between other
// names are reached only where one of the characters falls among them.
#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstddef>

#include "Owners.h"

class RunControl;

enum class SlackOutcome {
    Done,     // every name of the schedule was made (or found taken) and all went again
    Aborted,  // Cancel came: no further file was made, those made went
    Stopped,  // the folder took no more files (refused too many in a row); those made went
    NotNtfs,  // the folder is on another file system (or the volume does not say): nothing made
};

// How far the overwrite came: the files it made, and how it ended.
struct SlackReport {
    SlackOutcome outcome = SlackOutcome::Done;
    size_t made = 0;
};

// What the overwrite takes from the system that a test must see refuse or answer otherwise:
// the creation of one of its entries (an empty folder, made to go when its handle closes) and
// the volume's answers (the file system's name). Its own record, so that the entries it makes
// are never counted as the free-space fill's files.
struct SlackSystem {
    bool (*createInside)(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out);
    NTSTATUS(NTAPI* queryVolume)(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                 FS_INFORMATION_CLASS informationClass);
};
extern SlackSystem g_slackSystem;

// Grows and shrinks the index of the held folder as above, on NTFS only. An abort of the
// run that control stands for ends it between files.
SlackReport OverwriteIndexSlack(HANDLE folder, const RunControl& control);
