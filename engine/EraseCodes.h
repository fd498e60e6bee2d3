// What the erase engine reports, one type per layer: a file's erase, a folder's (or a
// drive's), and a selected path's, which names the kind of item it found as well.
#pragma once

// How one file's erase ended (EraseFile, EraseFileEntry). The values are fixed: the fileDone
// test hook reports them, and test programs write them out as numbers.
enum class FileResult : int {
    Erased = 0,           // also a file whose deletion waits only for another holder to let go
    CannotOpen = 2,       // not found, not what was listed, or compressed and not decompressible
    NoBuffer = 3,         // no memory for the chaotic data; the file is untouched
    WriteIncomplete = 5,  // a pass, bytes added meanwhile or a named stream was not written over
    CannotDelete = 6,     // overwritten, but the name could not be scrubbed away or deleted
};

// How one folder's (or a drive's) erase ended: the folder itself, whatever stays below it.
enum class FolderResult {
    Erased,         // emptied and removed
    DriveDeclined,  // a drive the user did not confirm; nothing was written
    CannotList,     // not found, not a folder, or not listable: nothing below it was touched
    CannotRemove,   // still there (something below it stays, or a drive, which is never removed)
};

// What a selected path named when it was looked up, by the engine's own rules.
enum class PathKind {
    Missing,  // nothing there, or a path that cannot be resolved or opened
    File,
    Folder,   // also a link to a folder, removed as a link
    Drive,    // the root of a drive or a share
};

// How the erase of one selected path ended: the kind it found, and the result of that kind's
// erase (file for a file, folder for a folder or a drive; the other stays at its default).
struct PathResult {
    PathKind kind = PathKind::Missing;
    FileResult file = FileResult::Erased;
    FolderResult folder = FolderResult::Erased;

    static PathResult Missing() { return PathResult{}; }
    static PathResult OfFile(FileResult result) { return PathResult{PathKind::File, result, FolderResult::Erased}; }
    static PathResult OfFolder(FolderResult result)
    {
        return PathResult{PathKind::Folder, FileResult::Erased, result};
    }
    static PathResult OfDrive(FolderResult result) { return PathResult{PathKind::Drive, FileResult::Erased, result}; }

    // Whether the item is gone. A missing path never is, and neither is a drive: its root is
    // never removed, so its folder result is never Erased.
    bool Erased() const
    {
        return kind == PathKind::File ? file == FileResult::Erased
                                      : kind != PathKind::Missing && folder == FolderResult::Erased;
    }
    bool IsFolder() const { return kind == PathKind::Folder || kind == PathKind::Drive; }
};

inline bool operator==(const PathResult& a, const PathResult& b)
{
    return a.kind == b.kind && a.file == b.file && a.folder == b.folder;
}
inline bool operator!=(const PathResult& a, const PathResult& b)
{
    return !(a == b);
}
