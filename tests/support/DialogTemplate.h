// A dialog template as Erase.dll carries it, read back from the module and held against a
// table: one row for the window, one for each control in order.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

struct ExpectedControl {
    WORD id;
    const wchar_t* className;  // in lower case
    DWORD style;
    short x, y, cx, cy;
    const wchar_t* text;
};

// Every dialog of the module sits at 0,0 with no menu, the standard dialog class and an
// 8-point MS Sans Serif; what differs is here.
struct ExpectedDialog {
    DWORD style;
    short cx, cy;
    const wchar_t* title;
    std::vector<ExpectedControl> controls;
};

// Reads a classic (not extended) template in place.
class DialogTemplateReader {
public:
    explicit DialogTemplateReader(const BYTE* data) : m_p(data), m_start(data) {}
    DWORD Dword()
    {
        DWORD v;
        memcpy(&v, m_p, 4);
        m_p += 4;
        return v;
    }
    WORD Word()
    {
        WORD v;
        memcpy(&v, m_p, 2);
        m_p += 2;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    // A string, or an ordinal written as "#n".
    std::wstring StringOrOrdinal()
    {
        WORD first = Word();
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(Word());
        std::wstring s;
        for (WORD c = first; c; c = Word())
            s += static_cast<wchar_t>(c);
        return s;
    }
    void AlignToDword()
    {
        while ((m_p - m_start) % 4)
            ++m_p;
    }

private:
    const BYTE* m_p;
    const BYTE* m_start;
};

// Predefined control classes may be stored by name or by ordinal.
inline std::wstring DialogClassName(const std::wstring& stored)
{
    if (stored == L"#128")
        return L"button";
    if (stored == L"#129")
        return L"edit";
    if (stored == L"#130")
        return L"static";
    std::wstring lower = stored;
    for (auto& c : lower)
        c = static_cast<wchar_t>(towlower(c));
    return lower;
}

// Template id of module in Polish against expected, each mismatch reported with the control
// it belongs to.
inline void ExpectDialogTemplate(HMODULE module, WORD id, const ExpectedDialog& expected)
{
    HRSRC resource = FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCEW(id), MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT));
    ASSERT_NE(resource, nullptr) << "dialog " << id << " in language 0x0415";
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    ASSERT_NE(data, nullptr);

    DialogTemplateReader t(data);
    EXPECT_EQ(t.Dword(), expected.style);
    EXPECT_EQ(t.Dword(), 0u) << "extended style";
    ASSERT_EQ(t.Word(), expected.controls.size());
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), expected.cx);
    EXPECT_EQ(t.Short(), expected.cy);
    EXPECT_EQ(t.StringOrOrdinal(), L"") << "no menu";
    EXPECT_EQ(t.StringOrOrdinal(), L"") << "the standard dialog class";
    EXPECT_EQ(t.StringOrOrdinal(), expected.title);
    EXPECT_EQ(t.Word(), 8u) << "point size";
    EXPECT_EQ(t.StringOrOrdinal(), L"MS Sans Serif");

    for (const auto& c : expected.controls) {
        SCOPED_TRACE(testing::Message() << "control " << c.id << " " << testing::PrintToString(std::wstring(c.text)));
        t.AlignToDword();
        EXPECT_EQ(t.Dword(), c.style);
        EXPECT_EQ(t.Dword(), 0u) << "extended style";
        EXPECT_EQ(t.Short(), c.x);
        EXPECT_EQ(t.Short(), c.y);
        EXPECT_EQ(t.Short(), c.cx);
        EXPECT_EQ(t.Short(), c.cy);
        EXPECT_EQ(t.Word(), c.id);
        EXPECT_EQ(DialogClassName(t.StringOrOrdinal()), c.className);
        EXPECT_EQ(t.StringOrOrdinal(), c.text);
        EXPECT_EQ(t.Word(), 0u) << "creation data";
    }
}
