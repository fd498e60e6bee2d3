// Result codes of the erase engine; callers mostly tell only zero from nonzero.
#pragma once

// EraseFile
constexpr int kErased = 0;
constexpr int kCannotOpen = 2;
constexpr int kNoBuffer = 3;
constexpr int kWriteIncomplete = 5;
constexpr int kCannotDelete = 6;

// EraseFolder and ErasePath
constexpr int kDriveDeclined = -1;
constexpr int kCannotList = 1;
constexpr int kCannotRemove = 2;
constexpr int kPathMissing = -1;
