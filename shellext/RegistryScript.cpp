/*
 * Turns registry-script text into a tree of keys and values in two stages: ExpandReplacements puts
 * each "%NAME%" replacement into a fresh buffer, then a Parser walks that buffer token by token.
 * Roots, subkeys and values are linked into singly linked lists through pointers to the next empty
 * slot, which keeps the script's order. The Parser shares a cursor, an end pointer and a sticky
 * m_failed status between its methods. Next can only answer false, so m_failed is how an
 * unterminated quoted text is told apart from a plain end of text. ParseRegistryScript leaves the
 * script empty after any failure.
 */
#include "RegistryScript.h"

#include <cstring>
#include <new>

namespace {

// Only ASCII letters fold, so keywords and replacement names match in any ASCII case while other
// characters must be equal.
wchar_t LowerAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Compares text[0..length) with a zero-terminated word, without regard to ASCII case.
bool EqualsNoCase(const wchar_t* text, size_t length, const wchar_t* word)
{
    size_t i = 0;
    for (; i < length; ++i) {
        // A word that ends early rejects, and the check after the loop rejects a longer word: text
        // "va" (length 2) against "val" stops on word[2] == 'l' and gives false.
        if (word[i] == 0 || LowerAscii(text[i]) != LowerAscii(word[i]))
            return false;
    }
    return word[i] == 0;
}

size_t Length(const wchar_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// The first entry whose name matches wins, so of two replacements with one name only the earlier
// is ever used.
const ScriptReplacement* FindReplacement(const wchar_t* name, size_t length, const ScriptReplacement* list,
                                         size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (EqualsNoCase(name, length, list[i].name))
            return &list[i];
    }
    return nullptr;
}

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v';
}

// start points into the text being parsed and is not a copy, so a Token is only good while that
// text lives.
struct Token {
    const wchar_t* start;
    size_t length;
    bool quoted;  // the text between the quotes, doubled quotes not yet undone
};

class Parser {
public:
    Parser(const wchar_t* text, size_t length) : m_cur(text), m_end(text + length) {}

    ScriptStatus ParseScript(RegistryScript& script)
    {
        // tail is the slot the next root goes into, so appending needs no walk of the list.
        std::unique_ptr<ScriptKey>* tail = &script.firstRoot;
        Token token;
        while (Next(token)) {
            // A root must be a plain word; a quoted root or a lone brace or equals sign is a
            // syntax error.
            if (token.quoted || IsPunctuation(token))
                return ScriptStatus::Syntax;
            std::unique_ptr<ScriptKey> root(new (std::nothrow) ScriptKey);
            if (!root)
                return ScriptStatus::OutOfMemory;
            if (!CopyName(token, root->name))
                return ScriptStatus::OutOfMemory;
            Token open;
            if (!Next(open) || !Is(open, L"{"))
                return ScriptStatus::Syntax;
            ScriptStatus status = ParseBody(*root, true);
            if (status != ScriptStatus::Ok)
                return status;
            *tail = std::move(root);
            tail = &(*tail)->next;
        }
        // Ok at a normal end of text, Syntax when Next stopped on an unterminated quote.
        return m_failed;
    }

private:
    // The entries of a key (of a root when isRoot) up to and including its closing brace.
    ScriptStatus ParseBody(ScriptKey& owner, bool isRoot)
    {
        std::unique_ptr<ScriptKey>* keyTail = &owner.firstSubkey;
        std::unique_ptr<ScriptValue>* valueTail = &owner.firstValue;
        Token token;
        for (;;) {
            if (!Next(token))
                return m_failed != ScriptStatus::Ok ? m_failed : ScriptStatus::Syntax;  // no '}'
            if (Is(token, L"}"))
                return ScriptStatus::Ok;
            // Only an unquoted "val" starts a named value; a quoted 'val' is read as a key name.
            if (!token.quoted && EqualsNoCase(token.start, token.length, L"val")) {
                std::unique_ptr<ScriptValue> value(new (std::nothrow) ScriptValue);
                if (!value)
                    return ScriptStatus::OutOfMemory;
                Token name;
                if (!Next(name) || IsPunctuation(name))
                    return ScriptStatus::Syntax;
                if (!CopyName(name, value->name))
                    return ScriptStatus::OutOfMemory;
                Token equals;
                if (!Next(equals) || !Is(equals, L"="))
                    return ScriptStatus::Syntax;
                ScriptStatus status = ParseStringValue(value->data);
                if (status != ScriptStatus::Ok)
                    return status;
                *valueTail = std::move(value);
                valueTail = &(*valueTail)->next;
                continue;
            }
            std::unique_ptr<ScriptKey> key(new (std::nothrow) ScriptKey);
            if (!key)
                return ScriptStatus::OutOfMemory;
            ScriptStatus status = ParseKey(token, *key);
            if (status != ScriptStatus::Ok)
                return status;
            // A Shared key is kept only directly below a root and only in list form; anywhere else
            // the script is refused.
            if (key->mark == KeyMark::Shared && !(isRoot && IsSharedList(*key)))
                return ScriptStatus::Syntax;
            *keyTail = std::move(key);
            keyTail = &(*keyTail)->next;
        }
    }

    // A key from its first token: markers, the name, an optional default value and an
    // optional body.
    ScriptStatus ParseKey(Token token, ScriptKey& key)
    {
        // Markers may repeat and the last one stands: "NoRemove ForceRemove X" leaves X marked
        // ForceRemove. A quoted token always ends the loop as the name.
        for (;;) {
            if (token.quoted)
                break;
            if (EqualsNoCase(token.start, token.length, L"NoRemove"))
                key.mark = KeyMark::NoRemove;
            else if (EqualsNoCase(token.start, token.length, L"ForceRemove"))
                key.mark = KeyMark::ForceRemove;
            else if (EqualsNoCase(token.start, token.length, L"Shared"))
                key.mark = KeyMark::Shared;
            else
                break;
            if (!Next(token))
                return Failure();
        }
        if (IsPunctuation(token))
            return ScriptStatus::Syntax;
        if (!CopyName(token, key.name))
            return ScriptStatus::OutOfMemory;

        // The cursor after the name is kept so that a token that does not belong to this key can
        // be given back.
        const wchar_t* afterName = m_cur;
        Token next;
        if (!Next(next))
            return Failure();  // a key is always inside its parent's braces
        if (Is(next, L"=")) {
            ScriptStatus status = ParseStringValue(key.defaultData);
            if (status != ScriptStatus::Ok)
                return status;
            afterName = m_cur;
            if (!Next(next))
                return Failure();
        }
        if (Is(next, L"{"))
            return ParseBody(key, false);
        // Rewinding gives the token back to the parent: in "A }" key A has no body, and the
        // parent's ParseBody reads the "}" again and closes.
        m_cur = afterName;  // the token belongs to the parent's body
        return ScriptStatus::Ok;
    }

    // "s 'text'" after an equals sign.
    ScriptStatus ParseStringValue(std::unique_ptr<wchar_t[]>& data)
    {
        Token type, text;
        // Only string values are supported: the type word must be an unquoted "s", in any case.
        if (!Next(type) || type.quoted || !EqualsNoCase(type.start, type.length, L"s"))
            return Failure();
        // The value text must be quoted; "s abc" is refused.
        if (!Next(text) || !text.quoted)
            return Failure();
        return CopyName(text, data) ? ScriptStatus::Ok : ScriptStatus::OutOfMemory;
    }

    // The registrar writes a Shared key's entries one by one and deletes each alone, which
    // removes its values with it but no key below it: a list has no value of its own to keep
    // or remove, and an entry no marker or subkey.
    static bool IsSharedList(const ScriptKey& list)
    {
        if (list.defaultData || list.firstValue)
            return false;
        for (const ScriptKey* entry = list.firstSubkey.get(); entry; entry = entry->next.get()) {
            if (entry->mark != KeyMark::None || entry->firstSubkey)
                return false;
        }
        return true;
    }

    ScriptStatus Failure() const { return m_failed != ScriptStatus::Ok ? m_failed : ScriptStatus::Syntax; }

    static bool Is(const Token& token, const wchar_t* punctuation)
    {
        // Tokens split only on white space, so punctuation counts only as a token of its own: "a="
        // is one word, not a name and an equals sign.
        return !token.quoted && token.length == 1 && token.start[0] == punctuation[0];
    }

    static bool IsPunctuation(const Token& token)
    {
        return Is(token, L"{") || Is(token, L"}") || Is(token, L"=");
    }

    // Copies a token, undoing doubled quotes of a quoted one.
    static bool CopyName(const Token& token, std::unique_ptr<wchar_t[]>& out)
    {
        // length + 1 is enough, because undoing doubled quotes only shortens the text.
        out.reset(new (std::nothrow) wchar_t[token.length + 1]);
        if (!out)
            return false;
        size_t n = 0;
        for (size_t i = 0; i < token.length; ++i) {
            out[n++] = token.start[i];
            // Next admits a quote inside a quoted token only as a pair, so skipping one character
            // drops the second quote: the token it''s (5 characters) becomes "it's".
            if (token.quoted && token.start[i] == L'\'')
                ++i;  // the second quote of a pair
        }
        out[n] = 0;
        return true;
    }

    bool Next(Token& token)
    {
        while (m_cur < m_end && IsSpace(*m_cur))
            ++m_cur;
        // A zero character ends the text just as the end pointer does, even before length is used
        // up.
        if (m_cur >= m_end || *m_cur == 0)
            return false;
        if (*m_cur == L'\'') {
            const wchar_t* start = ++m_cur;
            for (;;) {
                // The failure is recorded and the cursor moved to the end, so every later Next
                // also answers false.
                if (m_cur >= m_end || *m_cur == 0) {
                    m_failed = ScriptStatus::Syntax;  // unterminated text
                    m_cur = m_end;
                    return false;
                }
                if (*m_cur == L'\'') {
                    if (m_cur + 1 < m_end && m_cur[1] == L'\'') {
                        m_cur += 2;
                        continue;
                    }
                    break;
                }
                ++m_cur;
            }
            token = {start, static_cast<size_t>(m_cur - start), true};
            ++m_cur;  // closing quote
            return true;
        }
        const wchar_t* start = m_cur;
        // An unquoted token runs to white space or a zero; a quote inside it stays part of the
        // word.
        while (m_cur < m_end && *m_cur != 0 && !IsSpace(*m_cur))
            ++m_cur;
        token = {start, static_cast<size_t>(m_cur - start), false};
        return true;
    }

    const wchar_t* m_cur;
    const wchar_t* m_end;
    ScriptStatus m_failed = ScriptStatus::Ok;
};

}  // namespace

// Both passes take the same branches: the first, with out null, only counts n, then n + 1
// characters are allocated and the second pass writes exactly that many. A replacement's text is
// copied as it is and never scanned again for "%".
ScriptStatus ExpandReplacements(const wchar_t* text, size_t length, const ScriptReplacement* replacements,
                                size_t replacementCount, std::unique_ptr<wchar_t[]>& expanded,
                                size_t& expandedLength)
{
    // First pass measures, second pass writes.
    wchar_t* out = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        size_t n = 0;
        for (size_t i = 0; i < length; ++i) {
            if (text[i] != L'%') {
                if (out)
                    out[n] = text[i];
                ++n;
                continue;
            }
            size_t close = i + 1;
            while (close < length && text[close] != L'%')
                ++close;
            // A "%" with no closing "%" fails here, in the first pass, before anything is
            // allocated and before expanded is touched.
            if (close >= length)
                return ScriptStatus::UnknownReplacement;
            // An empty name is "%%" and yields one "%": "100%%" becomes "100%".
            if (close == i + 1) {
                if (out)
                    out[n] = L'%';
                ++n;
            } else {
                const ScriptReplacement* r = FindReplacement(text + i + 1, close - i - 1, replacements,
                                                             replacementCount);
                if (!r)
                    return ScriptStatus::UnknownReplacement;
                size_t add = Length(r->text);
                if (out)
                    std::memcpy(out + n, r->text, add * sizeof(wchar_t));
                n += add;
            }
            // i jumps to the closing "%" and the loop's increment moves past it.
            i = close;
        }
        if (out) {
            out[n] = 0;
            expandedLength = n;
            return ScriptStatus::Ok;
        }
        // Reached only after the first pass; the second pass returns from inside the loop.
        expanded.reset(new (std::nothrow) wchar_t[n + 1]);
        if (!expanded)
            return ScriptStatus::OutOfMemory;
        out = expanded.get();
    }
    return ScriptStatus::Ok;
}

ScriptStatus ParseRegistryScript(const wchar_t* text, size_t length, RegistryScript& script)
{
    // Emptied first so that no earlier tree stays mixed with the new one.
    script.firstRoot.reset();
    Parser parser(text, length);
    ScriptStatus status = parser.ParseScript(script);
    if (status != ScriptStatus::Ok)
        script.firstRoot.reset();
    return status;
}

ScriptStatus ReadRegistryScript(const wchar_t* text, size_t length, const ScriptReplacement* replacements,
                                size_t replacementCount, RegistryScript& script)
{
    std::unique_ptr<wchar_t[]> expanded;
    size_t expandedLength = 0;
    ScriptStatus status = ExpandReplacements(text, length, replacements, replacementCount, expanded,
                                             expandedLength);
    if (status != ScriptStatus::Ok)
        return status;
    // The tree outlives the expanded buffer: CopyName copies every name and value out of it.
    return ParseRegistryScript(expanded.get(), expandedLength, script);
}

bool DoubleSingleQuotes(const wchar_t* text, wchar_t* out, size_t capacity)
{
    size_t n = 0;
    for (; *text; ++text) {
        size_t need = *text == L'\'' ? 2 : 1;
        // Checking n + need against capacity always leaves room for the terminator: capacity 4 and
        // "a'b" needs "a''b" plus a zero, so it returns false on the "b".
        if (n + need >= capacity)
            return false;
        out[n++] = *text;
        if (need == 2)
            out[n++] = L'\'';
    }
    // Catches the empty text with a capacity of 0, which the loop never checks.
    if (n >= capacity)
        return false;
    out[n] = 0;
    return true;
}

const wchar_t* ChooseModulePath(const wchar_t* fullPath, const wchar_t* shortPath, size_t shortLength,
                                size_t shortCapacity)
{
    // GetShortPathNameW answers 0 on failure and the size it needs, terminator included, when the
    // buffer is too small; both cases, and an empty result, fall back to the full path.
    if (shortLength == 0 || shortLength >= shortCapacity || shortPath[0] == 0)
        return fullPath;
    return shortPath;
}
