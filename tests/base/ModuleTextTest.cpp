// The string table's loader: a text is copied whole with its terminator or not at all, and a
// missing id is reported. The program links its own copy of the table (resources/Texts.rc).
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "ModuleServices.h"
#include "ModuleText.h"
#include "TextIds.h"

namespace {

// The table's texts sit in blocks of 16 ids; one past the last id of a used block is an empty
// slot, and an id in no block at all finds no block.
constexpr UINT kEmptySlot = IDS_CLEAN_HELP + 1;
constexpr UINT kNoBlock = 60000;

class ModuleTextTest : public ::testing::Test {
protected:
    void SetUp() override { SetModuleInstance(GetModuleHandleW(nullptr)); }
    void TearDown() override { SetModuleInstance(nullptr); }
};

TEST_F(ModuleTextTest, CopiesWholeOrNotAtAll)
{
    const std::wstring help = L"Erases selected objects and their content.";  // 42 characters
    const struct {
        const char* name;
        UINT id;
        size_t capacity;
        bool loaded;
        std::wstring text;
        DWORD error;  // checked when not loaded
    } cases[] = {
        {"room to spare", IDS_ERASE_HELP, 100, true, help, 0},
        {"exactly the text and its terminator", IDS_ERASE_HELP, help.size() + 1, true, help, 0},
        {"one short: nothing, not a cut text", IDS_ERASE_HELP, help.size(), false, L"", ERROR_INSUFFICIENT_BUFFER},
        {"room for the terminator only", IDS_ERASE_HELP, 1, false, L"", ERROR_INSUFFICIENT_BUFFER},
        {"an empty slot of a used block", kEmptySlot, 100, false, L"", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"an id in no block", kNoBlock, 100, false, L"", ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wchar_t buffer[128];
        std::wmemset(buffer, L'#', 128);
        SetLastError(0);
        ASSERT_LE(c.capacity, 128u);
        EXPECT_EQ(LoadText(c.id, buffer, c.capacity), c.loaded);
        EXPECT_EQ(std::wstring(buffer), c.text);
        if (!c.loaded)
            EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(buffer[c.capacity], L'#') << "nothing written past the capacity";
    }
}

TEST_F(ModuleTextTest, NoRoomAtAllWritesNothing)
{
    wchar_t buffer[1] = {L'#'};
    EXPECT_FALSE(LoadText(IDS_ERASE_HELP, buffer, 0));
    EXPECT_EQ(buffer[0], L'#');
}

// Texts that end in a line break or a space, or hold "&", are stored as written.
TEST_F(ModuleTextTest, KeepsEscapesSpacesAndAccelerators)
{
    const struct {
        UINT id;
        const wchar_t* text;
    } cases[] = {
        {IDS_ERASE_ITEM, L"&Erase"},
        {IDS_CLEAN_ITEM, L"Clean &free space"},
        {IDS_ERASE_QUESTION_START, L"Are you certain that you want to permanently erase\r\n"},
        {IDS_ERASE_CAPTION_SELECTED, L" - selected "},
        {IDS_CLEAN_SEPARATOR, L", "},
        {IDS_CLEAN_DRIVE_COUNT, L"%d drives"},
    };
    for (const auto& c : cases) {
        const ModuleText text(c.id);
        EXPECT_TRUE(text.Loaded()) << c.id;
        EXPECT_STREQ(text.Get(), c.text);
    }
}

// A module without the product's table (a system DLL) gives an empty text, reported.
TEST_F(ModuleTextTest, ModuleWithoutTheTableGivesNoText)
{
    SetModuleInstance(GetModuleHandleW(L"kernel32.dll"));
    const ModuleText text(IDS_PRODUCT_CAPTION);
    EXPECT_FALSE(text.Loaded());
    EXPECT_STREQ(text.Get(), L"");
}

// Several texts share one buffer: each stays whole, and after a failure nothing more is added.
TEST_F(ModuleTextTest, TextsSideBySideUntilOneFails)
{
    ModuleTexts texts;
    const wchar_t* item = texts.Add(IDS_ERASE_ITEM);
    const wchar_t* clean = texts.Add(IDS_CLEAN_ITEM);
    EXPECT_STREQ(item, L"&Erase");
    EXPECT_STREQ(clean, L"Clean &free space");
    EXPECT_FALSE(texts.Failed());

    EXPECT_STREQ(texts.Add(kNoBlock), L"");
    EXPECT_TRUE(texts.Failed());
    EXPECT_STREQ(texts.Add(IDS_ERASE_ITEM), L"") << "nothing is added after a failure";
    EXPECT_STREQ(item, L"&Erase");
    EXPECT_STREQ(clean, L"Clean &free space");
}

// A buffer that fills up fails instead of handing out a cut text.
TEST_F(ModuleTextTest, FullBufferFailsRatherThanCuts)
{
    const ModuleText sentence(IDS_CLEAN_QUESTION_SEVERAL);
    ASSERT_TRUE(sentence.Loaded());
    const size_t length = std::wcslen(sentence.Get());
    ModuleTexts texts;
    size_t added = 0;
    for (;;) {
        const wchar_t* text = texts.Add(IDS_CLEAN_QUESTION_SEVERAL);
        if (texts.Failed()) {
            EXPECT_STREQ(text, L"");
            break;
        }
        EXPECT_STREQ(text, sentence.Get());
        ++added;
        ASSERT_LE(added, ModuleTexts::kCapacity) << "the buffer never fills";
    }
    EXPECT_EQ(added, ModuleTexts::kCapacity / (length + 1));
}

}  // namespace
