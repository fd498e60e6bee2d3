// The held-folder operations on their own: renames to short names, reopened handles and the
// path Wine acts on, with the Linux side of tools/with-unix-fixtures.sh moving folders between
// two calls, as another Linux process could at any moment.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "EngineTestSupport.h"
#include "HeldFolder.h"
#include "NameScrub.h"
#include "UnixFixtures.h"

namespace {

// An entry looked up in its folder and opened the way the walk opens it.
struct HeldEntry {
    UniqueHandle folder;
    wchar_t name[MAX_PATH];
    ListedEntry entry;
    HeldItem item;
};

bool Hold(const std::wstring& folder, const std::wstring& name, HeldEntry& out,
          ACCESS_MASK access = FILE_READ_ATTRIBUTES)
{
    return OpenFolderByPath((L"\\??\\" + folder).c_str(), out.folder) &&
           FindEntry(out.folder.get(), name.c_str(), name.size(), out.name, MAX_PATH, out.entry) &&
           OpenListed(out.folder.get(), out.entry.name, out.entry.nameLength, out.entry.identity, access, out.item);
}

using NameScrubTest = FixtureTest;

TEST_F(NameScrubTest, ShortNamesOfFilesAndFoldersAreWrittenOver)
{
    // The shortest renames hand the system the fewest bytes: the structure they travel in
    // must still be whole, or the rename is refused and the name stays.
    for (size_t length : {1, 2, 3}) {
        for (bool folder : {false, true}) {
            const std::wstring name(length, L'a');
            SCOPED_TRACE(::testing::Message() << (folder ? "folder " : "file ") << length);
            if (folder)
                ASSERT_TRUE(CreateDirectoryW(Path(name).c_str(), nullptr));
            else
                ASSERT_TRUE(WriteText(Path(name), "chosen"));
            {
                HeldEntry held;
                ASSERT_TRUE(Hold(work, name, held));
                ScrubbedName scrubbed;
                ScrubName(held.item.handle.get(), held.folder.get(), length, scrubbed);
                EXPECT_EQ(std::wstring(scrubbed.text, scrubbed.length), std::wstring(length, L'Z'));
            }
            EXPECT_FALSE(Exists(Path(name)));
            EXPECT_TRUE(Exists(Path(std::wstring(length, L'Z'))));
            RemoveTree(Path(std::wstring(length, L'Z')));
            RemoveTree(Path(name));
        }
    }
}

}  // namespace
