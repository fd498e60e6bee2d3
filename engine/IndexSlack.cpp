#include "IndexSlack.h"

#include <winternl.h>

#include <cstdlib>
#include <cwchar>
#include <new>

#include "EraseRun.h"
#include "HeldFolder.h"
#include "Owners.h"

namespace {

// The longest name a folder takes (MAX_PATH's component limit, "Naming Files, Paths, and
// Namespaces": 255 characters). Each character's names run from it down in steps, the
// shorter ones filling what the longer ones left near a block's end in finer pieces.
constexpr size_t kLongestName = 255;
constexpr size_t kLengthStep = 8;
// Characters spread over the order in which a folder sorts its names (compared in upper case:
// '!' and '$' before the digits, which come before the letters, then '_' and '~'), so that
// the names fall into many parts of a large index: "$$$" lands among names such as "$Recycle.Bin",
// "---" just before ".", "___" between "Z" and "a".
constexpr wchar_t kSlackCharacters[] = L"!$-09AFKPUZ_~";
// Refusals in a row after which the folder is taken to take no more files (a full MFT, a
// write-protected drive); a taken name is one refusal.
constexpr unsigned kMostRefusals = 16;

struct SlackFile {
    UniqueHandle handle;
    SlackFile* next = nullptr;
};

// The files made so far, each held open and made to go when its handle closes.
class SlackFiles {
public:
    SlackFiles() = default;
    SlackFiles(const SlackFiles&) = delete;
    SlackFiles& operator=(const SlackFiles&) = delete;
    ~SlackFiles()
    {
        while (m_head) {
            SlackFile* file = m_head;
            m_head = file->next;
            delete file;
        }
    }
    // Keeps file; false when there was no memory to keep it (the file then goes at once).
    bool Keep(UniqueHandle& handle)
    {
        SlackFile* file = new (std::nothrow) SlackFile;
        if (!file)
            return false;
        file->handle.reset(handle.release());
        file->next = m_head;
        m_head = file;
        return true;
    }

private:
    SlackFile* m_head = nullptr;
};

// Whether the held folder lies on an NTFS volume: the file system's name as
// FileFsAttributeInformation gives it ([MS-FSCC] 2.5.1 FileFsAttributeInformation, "NTFS").
// Other file systems keep their folders otherwise: FAT marks a deleted entry in place, and its
// folders, like ext4's, never shrink, so files made there only leave the folder larger (on a
// FAT32 folder, hundreds of long names cost minutes). A volume that does not answer is left
// alone.
bool OnNtfs(HANDLE folder)
{
    union {
        FILE_FS_ATTRIBUTE_INFORMATION information;
        unsigned char bytes[sizeof(FILE_FS_ATTRIBUTE_INFORMATION) + 16 * sizeof(wchar_t)];
    } attributes;
    IO_STATUS_BLOCK io;
    if (!NT_SUCCESS(g_slackSystem.queryVolume(folder, &io, &attributes, sizeof attributes, FileFsAttributeInformation)))
        return false;
    const wchar_t kNtfs[] = L"NTFS";
    const ULONG nameBytes = attributes.information.FileSystemNameLength;
    return nameBytes == sizeof kNtfs - sizeof(wchar_t) &&
           std::wmemcmp(attributes.information.FileSystemName, kNtfs, nameBytes / sizeof(wchar_t)) == 0;
}

// Creates a new, empty folder called name in folder that goes when its handle closes, also
// when the process ends without closing it: FILE_DELETE_ON_CLOSE, which asks for DELETE
// access ([MS-FSA] 2.1.5.1, Server Requests an Open of a File: without DELETE the open fails
// with STATUS_INVALID_PARAMETER); a folder made by the caller grants its maker DELETE through
// the Modify entry it inherits. Shared with nobody, as the fill's files are.
bool CreateFolderInside(HANDLE folder, const wchar_t* name, size_t nameLength, UniqueHandle& out)
{
    return NT_SUCCESS(CreateRelative(folder, name, nameLength, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     FILE_ATTRIBUTE_NORMAL, 0, FILE_CREATE,
                                     FILE_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE | FILE_SYNCHRONOUS_IO_NONALERT, out));
}

}  // namespace

SlackSystem g_slackSystem = {CreateFolderInside, NtQueryVolumeInformationFile};

SlackReport OverwriteIndexSlack(HANDLE folder, const RunControl& control)
{
    SlackReport report;
    if (!OnNtfs(folder)) {
        report.outcome = SlackOutcome::NotNtfs;
        return report;
    }
    SlackFiles files;
    wchar_t name[kLongestName + 1];
    unsigned refusals = 0;
    for (const wchar_t* character = kSlackCharacters; *character; ++character) {
        for (size_t length = kLongestName; length > 0; length -= length > kLengthStep ? kLengthStep : length) {
            if (control.Aborted()) {
                report.outcome = SlackOutcome::Aborted;
                return report;
            }
            std::wmemset(name, *character, length);
            name[length] = L'\0';
            UniqueHandle file;
            if (!g_slackSystem.createInside(folder, name, length, file)) {
                if (++refusals == kMostRefusals) {
                    report.outcome = SlackOutcome::Stopped;
                    return report;
                }
                continue;
            }
            refusals = 0;
            if (!files.Keep(file)) {
                report.outcome = SlackOutcome::Stopped;
                return report;
            }
            ++report.made;
        }
    }
    return report;
}
