// The erase engine's results (and the held-folder operations' refusals) by name, for test programs: what a failed expectation prints
// and what the helper programs write out, instead of bare numbers.
#pragma once
#include <ostream>
#include <string>

#include "EraseCodes.h"
#include "HeldFolder.h"

// Maps each FileResult to its enumerator's name. The switch has no default, so a value outside the
// listed enumerators falls through to the marker string below instead of returning null.
inline const char* NameOf(FileResult result)
{
    switch (result) {
    case FileResult::Erased: return "Erased";
    case FileResult::CannotOpen: return "CannotOpen";
    case FileResult::NoBuffer: return "NoBuffer";
    case FileResult::WriteIncomplete: return "WriteIncomplete";
    case FileResult::CannotDelete: return "CannotDelete";
    }
    // Reached only by a value that matches no case, such as an integer cast to FileResult, so
    // callers always get a printable string.
    return "(not a FileResult)";
}

inline const char* NameOf(FolderResult result)
{
    switch (result) {
    case FolderResult::Erased: return "Erased";
    case FolderResult::DriveDeclined: return "DriveDeclined";
    case FolderResult::CannotList: return "CannotList";
    case FolderResult::CannotRemove: return "CannotRemove";
    }
    return "(not a FolderResult)";
}

// Names the path's kind. Describe uses it as the first word and decides from it which result field
// follows.
inline const char* NameOf(PathKind kind)
{
    switch (kind) {
    case PathKind::Missing: return "Missing";
    case PathKind::File: return "File";
    case PathKind::Folder: return "Folder";
    case PathKind::Drive: return "Drive";
    }
    return "(not a PathKind)";
}

inline const char* NameOf(HeldRefusal refusal)
{
    switch (refusal) {
    case HeldRefusal::None: return "None";
    case HeldRefusal::System: return "System";
    case HeldRefusal::NotListedItem: return "NotListedItem";
    case HeldRefusal::NotInFolder: return "NotInFolder";
    case HeldRefusal::PathMoved: return "PathMoved";
    case HeldRefusal::NotListed: return "NotListed";
    case HeldRefusal::CannotList: return "CannotList";
    case HeldRefusal::NameTooLong: return "NameTooLong";
    case HeldRefusal::NoMemory: return "NoMemory";
    case HeldRefusal::StillPresent: return "StillPresent";
    }
    // Same fallback as the other NameOf overloads: a value outside the listed refusals prints this
    // marker.
    return "(not a HeldRefusal)";
}

// "File CannotOpen", "Folder Erased", "Missing".
inline std::string Describe(const PathResult& result)
{
    // Starts with the kind alone, which is the whole text for Missing.
    std::string text = NameOf(result.kind);
    // Only File reads result.file. Folder and Drive both read result.folder, so a drive prints as,
    // for example, "Drive Erased".
    if (result.kind == PathKind::File)
        text += std::string(" ") + NameOf(result.file);
    else if (result.kind != PathKind::Missing)
        text += std::string(" ") + NameOf(result.folder);
    return text;
}

// Googletest finds these by argument-dependent lookup.
inline void PrintTo(FileResult result, std::ostream* out)
{
    *out << "FileResult::" << NameOf(result);
}
inline void PrintTo(FolderResult result, std::ostream* out)
{
    *out << "FolderResult::" << NameOf(result);
}
inline void PrintTo(PathKind kind, std::ostream* out)
{
    *out << "PathKind::" << NameOf(kind);
}
inline void PrintTo(HeldRefusal refusal, std::ostream* out)
{
    *out << "HeldRefusal::" << NameOf(refusal);
}
// Unlike the enum overloads, this one adds no type prefix: a failed comparison prints the Describe
// text, such as "File CannotOpen".
inline void PrintTo(const PathResult& result, std::ostream* out)
{
    *out << Describe(result);
}
