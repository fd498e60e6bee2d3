#include "LinkRemoval.h"

#include "HandleOwners.h"

bool IsFileLink(DWORD attributes, DWORD reparseTag)
{
    // Files with other reparse points (deduplicated, compressed or cloud-backed files) hold
    // their own data and are overwritten like any other file.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           IsReparseTagNameSurrogate(reparseTag);
}

DWORD ReparseTagOf(const wchar_t* path)
{
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW(path, &entry));
    if (!find.IsValid() || !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    return entry.dwReserved0;
}

bool DeleteLinkItself(const wchar_t* path, bool folder)
{
    DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    FileHandle link(CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr));
    if (!link.IsValid())
        return false;
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!GetFileInformationByHandleEx(link.Get(), FileAttributeTagInfo, &info, sizeof info))
        return false;
    // Wine, for one, opens a Unix symbolic link's target even when asked for the link, and
    // RemoveDirectoryW on such a link removes an empty target folder: delete nothing unless
    // the handle is the reparse point itself.
    if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(link.Get(), FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}
