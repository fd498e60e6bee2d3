// The confirmation question's caption and text: the whole path, its last part, "1 object" or
// the count, and the one-object or several-objects line. Under Windows the words come from the
// string table (this program links its own copy of it), so the same expectations check the
// table's texts byte for byte; the native build composes with words of its own.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Confirmation.h"
#ifdef _WIN32
#include "ModuleServices.h"
#endif

namespace {

const std::wstring kCaptionStart = L"Nimbrel Obliva - selected ";
const std::wstring kTextStart = L"Are you certain that you want to permanently erase\r\n";
const std::wstring kTextOne = L"this object and all of its content from the harddrive?";
const std::wstring kTextSeveral = L"these objects and their content from the harddrive?";
const std::wstring kCleanStart = L"Are you certain that you want to clean the free space of ";
const std::wstring kCleanOne =
    L"?\r\nThe files and folders on the drive stay as they are. The whole free space of the drive is "
    L"written over, which may take a long time.";
const std::wstring kCleanSeveral =
    L"?\r\nThe files and folders on the drives stay as they are. The whole free space of each drive is "
    L"written over, which may take a long time.";

#ifdef _WIN32
ModuleTexts& Texts()
{
    SetModuleInstance(GetModuleHandleW(nullptr));
    static ModuleTexts texts;
    return texts;
}

const ConfirmationWords& Words()
{
    static ConfirmationWords words;
    static const bool loaded = LoadConfirmationWords(Texts(), words);
    EXPECT_TRUE(loaded) << "every word of the erase question is in the string table";
    return words;
}

const CleanConfirmationWords& CleanWords()
{
    static CleanConfirmationWords words;
    static const bool loaded = LoadCleanConfirmationWords(Texts(), words);
    EXPECT_TRUE(loaded) << "every word of the clean question is in the string table";
    return words;
}
#else
const ConfirmationWords& Words()
{
    static const ConfirmationWords words = {L"Nimbrel Obliva", L" - selected ", kTextStart.c_str(), kTextOne.c_str(),
                                            kTextSeveral.c_str(), L"1 object", L" objects"};
    return words;
}

const CleanConfirmationWords& CleanWords()
{
    static const CleanConfirmationWords words = {L"Nimbrel Obliva", L" - clean free space", kCleanStart.c_str(),
                                                 kCleanOne.c_str(), kCleanSeveral.c_str(), L"%d drives",
                                                 L" and ", L", "};
    return words;
}
#endif

// The caption counts a name in characters. The letters below lie in the Basic Multilingual
// Plane, one wchar_t each whether wchar_t holds UTF-16 (Windows) or UTF-32, so that the limit
// falls on the same letter in both builds.
const std::wstring kAccented21(21, L'\u00e9');
const std::wstring kWide22(22, L'\u4e2d');

TEST(Confirmation, CaptionAndTextBySelection)
{
    const struct {
        const char* name;
        std::vector<std::wstring> paths;
        std::wstring captionEnd;
        const std::wstring& textEnd;
    } cases[] = {
        {"short path whole", {L"C:\\a.txt"}, L"\"C:\\a.txt\"", kTextOne},
        {"21 characters whole", {L"C:\\abcdefghijklmnopqr"}, L"\"C:\\abcdefghijklmnopqr\"", kTextOne},
        {"22 characters: the name", {L"C:\\abcdefghijklmnopqrs"}, L"\"abcdefghijklmnopqrs\"", kTextOne},
        {"deep path: the name", {L"C:\\Users\\Public\\Documents\\notes.txt"}, L"\"notes.txt\"", kTextOne},
        {"name of 21", {L"C:\\folder\\abcdefghijklmnopqrstu"}, L"\"abcdefghijklmnopqrstu\"", kTextOne},
        {"name of 22", {L"C:\\folder\\abcdefghijklmnopqrstuv"}, L"1 object", kTextOne},
        {"accented path of 21 whole", {L"C:\\" + kAccented21.substr(3)}, L"\"C:\\" + kAccented21.substr(3) + L"\"",
         kTextOne},
        {"accented name of 21", {L"C:\\folder\\" + kAccented21}, L"\"" + kAccented21 + L"\"", kTextOne},
        {"wide name of 22", {L"C:\\folder\\" + kWide22}, L"1 object", kTextOne},
        {"long without backslash", {L"abcdefghijklmnopqrstuvwxyz"}, L"1 object", kTextOne},
        {"long ending in backslash", {L"C:\\some folder\\deeper one\\"}, L"\"\"", kTextOne},
        {"drive root", {L"D:\\"}, L"\"D:\\\"", kTextOne},
        {"path that did not fit", {L""}, L"1 object", kTextOne},
        {"two", {L"C:\\a", L"C:\\b"}, L"2 objects", kTextSeveral},
        {"twelve", std::vector<std::wstring>(12, L"C:\\x"), L"12 objects", kTextSeveral},
        {"a thousand, no separator", std::vector<std::wstring>(1000, L"C:\\x"), L"1000 objects", kTextSeveral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathList list = {};
        for (const auto& p : c.paths)
            ASSERT_TRUE(Append(list, p.c_str()));
        Confirmation question;
        ComposeConfirmation(list, Words(), question);
        EXPECT_EQ(std::wstring(question.caption), kCaptionStart + c.captionEnd);
        EXPECT_EQ(std::wstring(question.text), kTextStart + c.textEnd);
        Clear(list);
    }
}

// The longest captions, a quoted name at the limit and the largest count a list can hold,
// fit the caption whole.
TEST(Confirmation, LongestCaptionsAreNotCutShort)
{
    PathList one = {};
    ASSERT_TRUE(Append(one, (L"C:\\" + std::wstring(200, L'x') + L"\\" + kAccented21).c_str()));
    Confirmation question;
    ComposeConfirmation(one, Words(), question);
    EXPECT_EQ(std::wstring(question.caption), kCaptionStart + L"\"" + kAccented21 + L"\"");
    Clear(one);

    // The count alone is read for several paths: a list that claims the most paths stands in
    // for one that holds them.
    PathList most;
    most.count = INT32_MAX;
    ComposeConfirmation(most, Words(), question);
    EXPECT_EQ(std::wstring(question.caption), kCaptionStart + L"2147483647 objects");
    EXPECT_EQ(std::wstring(question.text), kTextStart + kTextSeveral);
}

// The question before a clean of drives: the drives named (a count when there are many),
// that files stay, that the whole free space is written and may take long. The longest
// names three drives can have still leave the question's end whole.
TEST(CleanConfirmation, NamesTheDrivesAndSaysWhatStays)
{
    const std::wstring& start = kCleanStart;
    const std::wstring& one = kCleanOne;
    const std::wstring& several = kCleanSeveral;
    const std::wstring longShare = L"\\\\" + std::wstring(120, L's') + L"\\" + std::wstring(136, L'h');
    const struct {
        const char* name;
        std::vector<std::wstring> paths;
        std::wstring named;
        const std::wstring& end;
    } cases[] = {
        {"one drive", {L"C:\\"}, L"C:\\", one},
        {"two", {L"C:\\", L"D:\\"}, L"C:\\ and D:\\", several},
        {"three", {L"C:\\", L"D:\\", L"\\\\server\\share"}, L"C:\\, D:\\ and \\\\server\\share", several},
        {"four are counted", {L"C:\\", L"D:\\", L"E:\\", L"F:\\"}, L"4 drives", several},
        {"three of the longest", {longShare, longShare, longShare},
         longShare + L", " + longShare + L" and " + longShare, several},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathList list = {};
        for (const auto& p : c.paths)
            ASSERT_TRUE(Append(list, p.c_str()));
        CleanConfirmation question;
        ComposeCleanConfirmation(list, CleanWords(), question);
        EXPECT_EQ(std::wstring(question.caption), L"Nimbrel Obliva - clean free space");
        EXPECT_EQ(std::wstring(question.text), start + c.named + c.end);
        Clear(list);
    }
}

}  // namespace
