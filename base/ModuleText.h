// The texts the user reads, from the module's string table (resources/Texts.rc, ids in
// resources/TextIds.h), so that each is written once and none is a literal in the code.
#pragma once
#include <windows.h>

#include <cstddef>

// Copies text id of ModuleInstance()'s string table into buffer (count characters, terminator
// included) and returns true. False when the table has no such text (the last error says why)
// or the text does not fit whole (ERROR_INSUFFICIENT_BUFFER): the buffer then holds an empty
// text, never a cut one.
bool LoadText(UINT id, wchar_t* buffer, size_t count);

template <size_t N>
bool LoadText(UINT id, wchar_t (&buffer)[N])
{
    return LoadText(id, buffer, N);
}

// A text of the table in a buffer of its own, for the texts of a sentence or two that a call
// needs for its length: an empty text when it could not be loaded (Loaded() says so).
class ModuleText {
public:
    static constexpr size_t kCapacity = 256;

    explicit ModuleText(UINT id) : m_loaded(LoadText(id, m_text)) {}

    bool Loaded() const { return m_loaded; }
    const wchar_t* Get() const { return m_text; }

private:
    wchar_t m_text[kCapacity];
    bool m_loaded;
};

// Several texts of the table side by side in one buffer of its own, for a call that composes
// with them. Add gives the start of each text; once one could not be loaded (or the buffer is
// full) Add gives an empty text and Failed() says so.
class ModuleTexts {
public:
    static constexpr size_t kCapacity = 2048;

    const wchar_t* Add(UINT id);
    bool Failed() const { return m_failed; }

private:
    wchar_t m_text[kCapacity];
    size_t m_used = 0;
    bool m_failed = false;
};
