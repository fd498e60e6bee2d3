#include "SelectedPath.h"

#include <windows.h>

#include <cwchar>

namespace {

bool IsSeparator(wchar_t ch)
{
    return ch == L'\\' || ch == L'/';
}

bool IsDriveLetter(wchar_t ch)
{
    return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z');
}

// Builds \??\<root>\<name>\<name>... with each component added as it comes.
class NtPathBuilder {
public:
    bool Start(const wchar_t* root, size_t length)
    {
        m_length = 0;
        return Add(L"\\??\\", 4) && Add(root, length) && (m_rootLength = m_length, true);
    }

    // Adds every component of text; "." is skipped, ".." goes one up but never above the root.
    bool AddComponents(const wchar_t* text)
    {
        const wchar_t* at = text;
        while (*at) {
            while (IsSeparator(*at))
                ++at;
            const wchar_t* start = at;
            while (*at && !IsSeparator(*at))
                ++at;
            const size_t length = static_cast<size_t>(at - start);
            if (length == 0 || (length == 1 && start[0] == L'.'))
                continue;
            if (length == 2 && start[0] == L'.' && start[1] == L'.') {
                while (m_length > m_rootLength && m_text[m_length - 1] != L'\\')
                    --m_length;
                if (m_length > m_rootLength)
                    --m_length;
                m_text[m_length] = L'\0';
                continue;
            }
            if (!Add(L"\\", 1) || !Add(start, length))
                return false;
        }
        return true;
    }

    const wchar_t* Text() const { return m_text; }
    size_t Length() const { return m_length; }
    size_t RootLength() const { return m_rootLength; }

private:
    bool Add(const wchar_t* text, size_t length)
    {
        if (m_length + length >= kNtPathCapacity - 2)  // room for a root's backslash
            return false;
        std::wmemcpy(m_text + m_length, text, length);
        m_length += length;
        m_text[m_length] = L'\0';
        return true;
    }

    wchar_t m_text[kNtPathCapacity] = {};
    size_t m_length = 0;
    size_t m_rootLength = 0;
};

// The root of a UNC path (\\server\share): "UNC\server\share" into root, the rest after it.
bool SplitShare(const wchar_t* afterSlashes, wchar_t* root, size_t capacity, const wchar_t** rest)
{
    const wchar_t* at = afterSlashes;
    size_t length = 0;
    const wchar_t prefix[] = L"UNC\\";
    std::wmemcpy(root, prefix, 4);
    length = 4;
    for (int part = 0; part < 2; ++part) {
        const wchar_t* start = at;
        while (*at && !IsSeparator(*at))
            ++at;
        const size_t partLength = static_cast<size_t>(at - start);
        if (partLength == 0 || length + partLength + 2 >= capacity)
            return false;
        if (part == 1)
            root[length++] = L'\\';
        std::wmemcpy(root + length, start, partLength);
        length += partLength;
        if (part == 0) {
            if (!IsSeparator(*at))
                return false;
            ++at;
        }
    }
    root[length] = L'\0';
    *rest = at;
    return true;
}

bool Resolve(const wchar_t* path, NtPathBuilder& builder, int depth);

// A drive is named by its capital letter, however it was typed.
bool StartAtDrive(NtPathBuilder& builder, wchar_t letter)
{
    const wchar_t drive[] = {letter >= L'a' && letter <= L'z' ? static_cast<wchar_t>(letter - L'a' + L'A') : letter,
                             L':'};
    return builder.Start(drive, 2);
}

// Resolves a Win32 form that leaves the folder to the process (\name, name): the
// process's folder for it, as an absolute path, then the rest on top.
bool ResolveAgainst(const wchar_t* base, const wchar_t* rest, NtPathBuilder& builder, int depth)
{
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(base, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH || depth > 0)
        return false;
    return Resolve(full, builder, depth + 1) && builder.AddComponents(rest);
}

bool Resolve(const wchar_t* path, NtPathBuilder& builder, int depth)
{
    // \\?\ and \??\ forms are taken as they stand.
    if ((path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\') ||
        (path[0] == L'\\' && path[1] == L'?' && path[2] == L'?' && path[3] == L'\\')) {
        const wchar_t* after = path + 4;
        if (IsDriveLetter(after[0]) && after[1] == L':' && (after[2] == L'\0' || after[2] == L'\\'))
            return StartAtDrive(builder, after[0]) && builder.AddComponents(after + 2);
        if (std::wcsncmp(after, L"UNC\\", 4) == 0) {
            wchar_t root[kNtPathCapacity];
            const wchar_t* rest = nullptr;
            return SplitShare(after + 4, root, kNtPathCapacity, &rest) && builder.Start(root, std::wcslen(root)) &&
                   builder.AddComponents(rest);
        }
        return false;
    }
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        if (path[2] == L'.' || path[2] == L'?')
            return false;  // devices are not erased
        wchar_t root[kNtPathCapacity];
        const wchar_t* rest = nullptr;
        return SplitShare(path + 2, root, kNtPathCapacity, &rest) && builder.Start(root, std::wcslen(root)) &&
               builder.AddComponents(rest);
    }
    // A drive letter is read from the drive's root, with or without the separator: C:,
    // C:. and C:name are C:\, C:\. and C:\name. Win32 would read them against the drive's
    // current folder, a leftover of the process (the host's) that the user never saw: C:
    // would then name some folder on the drive, erased without the drive's question, and
    // C:name a file in that folder. The shell hands full paths; a bare C: can only mean
    // the drive.
    if (IsDriveLetter(path[0]) && path[1] == L':')
        return StartAtDrive(builder, path[0]) && builder.AddComponents(path + 2);
    if (path[0] == L'\0')
        return false;
    return ResolveAgainst(IsSeparator(path[0]) ? L"\\" : L".", path, builder, depth);
}

}  // namespace

bool ResolveSelectedPath(const wchar_t* path, SelectedPath& out)
{
    NtPathBuilder builder;
    if (!Resolve(path, builder, 0))
        return false;
    const wchar_t* text = builder.Text();
    const size_t length = builder.Length();
    const size_t rootLength = builder.RootLength();
    out.root = length == rootLength;
    if (out.root) {
        // The root folder itself: \??\C:\ (without the backslash the volume would be opened).
        std::wmemcpy(out.nt, text, length);
        out.nt[length] = L'\\';
        out.nt[length + 1] = L'\0';
        std::wmemcpy(out.parentNt, out.nt, length + 2);
        out.name = out.nt + length + 1;
        out.nameLength = 0;
        // Shown as C:\ or \\server\share\.
        const wchar_t* root = text + 4;
        if (std::wcsncmp(root, L"UNC\\", 4) == 0)
            std::swprintf(out.display, kNtPathCapacity, L"\\\\%ls\\", root + 4);
        else
            std::swprintf(out.display, kNtPathCapacity, L"%ls\\", root);
        return true;
    }
    std::wmemcpy(out.nt, text, length + 1);
    size_t slash = length;
    while (out.nt[slash - 1] != L'\\')
        --slash;
    out.name = out.nt + slash;
    out.nameLength = length - slash;
    size_t parentLength = slash - 1;
    if (parentLength == rootLength)
        ++parentLength;  // the parent is a root: keep its backslash
    std::wmemcpy(out.parentNt, text, parentLength);
    out.parentNt[parentLength] = L'\0';
    out.display[0] = L'\0';
    return true;
}

PathKind LookUpSelected(const wchar_t* path, SelectedItem& out)
{
    out.kind = PathKind::Missing;
    if (std::wcslen(path) >= kPathCapacity || !ResolveSelectedPath(path, out.path))
        return out.kind;
    if (out.path.root)
        out.kind = PathKind::Drive;
    else if (OpenFolderByPath(out.path.parentNt, out.folder) &&
             FindEntry(out.folder.get(), out.path.name, out.path.nameLength, out.name, kPathCapacity, out.entry))
        out.kind = (out.entry.identity.attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
    return out.kind;
}
