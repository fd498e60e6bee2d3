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
        {"room to spare", kEraseHelpText, 100, true, help, 0},
        {"exactly the text and its terminator", kEraseHelpText, help.size() + 1, true, help, 0},
        {"one short: nothing, not a cut text", kEraseHelpText, help.size(), false, L"", ERROR_INSUFFICIENT_BUFFER},
        {"room for the terminator only", kEraseHelpText, 1, false, L"", ERROR_INSUFFICIENT_BUFFER},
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
    EXPECT_FALSE(LoadText(kEraseHelpText, buffer, 0));
    EXPECT_EQ(buffer[0], L'#');
}

// Texts that end in a line break or a space, or hold "&", are stored as written.
TEST_F(ModuleTextTest, KeepsEscapesSpacesAndAccelerators)
{
    const struct {
        UINT id;
        const wchar_t* text;
    } cases[] = {
        {kEraseItemText, L"&Erase"},
        {kCleanItemText, L"Clean &free space"},
        {kEraseQuestionStartText, L"Are you certain that you want to permanently erase\r\n"},
        {kEraseCaptionSelectedText, L" - selected "},
        {kCleanSeparatorText, L", "},
        {kCleanDriveCountText, L"%d drives"},
    };
    for (const auto& c : cases) {
        const ModuleText text(c.id);
        EXPECT_TRUE(text.Loaded()) << c.id;
        EXPECT_STREQ(text.Get(), c.text);
    }
}

// A module without the table (the instance unset: the program's own has one, so a system DLL
// stands in) gives no text.
TEST_F(ModuleTextTest, ModuleWithoutTheTableGivesNoText)
{
    SetModuleInstance(GetModuleHandleW(L"kernel32.dll"));
    const ModuleText text(kProductCaptionText);
    EXPECT_FALSE(text.Loaded());
    EXPECT_STREQ(text.Get(), L"");
}

}  // namespace
