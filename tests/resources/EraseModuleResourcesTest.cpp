// Erase.dll as built: the version block and the manifest read back through the system.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPaths.h"

namespace {

// Language id that both resource lookups pass to FindResourceExW, so the test requires the version
// block and the manifest to be stored under this language rather than merely to exist.
constexpr WORD kPolish = 0x0415;

// The version block's string values write the project's four numbers as "2, 0, 0, 0".
const std::wstring kVersionText = std::to_wstring(NIMBREL_VERSION_MAJOR) + L", " + std::to_wstring(NIMBREL_VERSION_MINOR) +
                                  L", " + std::to_wstring(NIMBREL_VERSION_PATCH) + L", " +
                                  std::to_wstring(NIMBREL_VERSION_TWEAK);

// Fixture that reads the built DLL's whole version resource from its file path into `block`,
// without loading the module. Every test in it then queries that one copy.
class EraseVersionBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::wstring path = BinaryPath(L"Erase.dll");
        DWORD handle = 0;
        // The first call only sizes the block. It returns 0 when the file is missing or carries no
        // version resource. The assertion then ends SetUp with the error code, so no test body
        // queries an empty buffer.
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        ASSERT_GT(size, 0u) << GetLastError();
        block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    }

    // The string's value, or a marker when the entry is missing.
    std::wstring Value(const wchar_t* name)
    {
        // The key names one string table by its language and code-page part. If the build stores
        // the strings under any other key, every field reads as "<missing>", and the string test
        // reports each field separately.
        std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
        wchar_t* text = nullptr;
        UINT length = 0;
        // A failed query means the entry is absent. A present entry of length zero returns an
        // empty string without touching `text`, so fields such as Comments compare equal to L""
        // and not to the missing marker.
        if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&text), &length))
            return L"<missing>";
        // The copy runs to the terminating null of the stored value, not to `length`.
        return length ? std::wstring(text) : std::wstring();
    }

    // Raw version resource bytes filled by SetUp. The pointers that VerQueryValueW hands out point
    // into this buffer, so they are valid only while the fixture lives.
    std::vector<unsigned char> block;
};

TEST_F(EraseVersionBlock, FixedPartNamesTheProjectVersionForAWin32Dll)
{
    const DWORD mostSignificant = (NIMBREL_VERSION_MAJOR << 16) | NIMBREL_VERSION_MINOR;
    const DWORD leastSignificant = (NIMBREL_VERSION_PATCH << 16) | NIMBREL_VERSION_TWEAK;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root path "\\" returns the fixed part. Its reported length must match the structure
    // before any field is read through `info`.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    // The signature is the constant every fixed version structure starts with. A mismatch means
    // the pointer is not at a fixed part at all.
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info->dwFileVersionMS, mostSignificant);
    EXPECT_EQ(info->dwFileVersionLS, leastSignificant);
    EXPECT_EQ(info->dwProductVersionMS, mostSignificant);
    EXPECT_EQ(info->dwProductVersionLS, leastSignificant);
    // The mask and the flags together require every flag the mask covers to be clear in the built
    // DLL.
    EXPECT_EQ(info->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(info->dwFileFlags, 0u);
    EXPECT_EQ(info->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(EraseVersionBlock, StringTableHoldsTheNamesAndEmptyFields)
{
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } expected[] = {
        {L"CompanyName", L"Nimbrel"},
        {L"FileDescription", L"Nimbrel Obliva"},
        {L"InternalName", L"Nimbrel Obliva"},
        {L"ProductName", L"Nimbrel Obliva"},
        {L"FileVersion", kVersionText.c_str()},
        {L"ProductVersion", kVersionText.c_str()},
        {L"OriginalFilename", L"Erase.dll"},
        {L"Comments", L""},
        {L"LegalTrademarks", L""},
        {L"PrivateBuild", L""},
        {L"SpecialBuild", L""},
    };
    // EXPECT rather than ASSERT lets every wrong field be reported in one run. The streamed field
    // name tells which key failed, since the two values alone do not.
    for (const auto& e : expected)
        EXPECT_EQ(Value(e.name), e.value) << "field " << ::testing::PrintToString(std::wstring(e.name));
}

TEST(EraseModuleResources, VersionBlockAndManifestArePolishLanguage)
{
    // Loaded as a data file, the DLL is only mapped for its resources. No entry point runs, so the
    // attach code cannot affect the lookups.
    HMODULE dll = LoadLibraryExW(BinaryPath(L"Erase.dll").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll, nullptr);
    // The version block must be resource 1 and the manifest resource 2. Resource 2 is the id under
    // which the system looks for a DLL's own manifest.
    EXPECT_NE(FindResourceExW(dll, RT_VERSION, MAKEINTRESOURCEW(1), kPolish), nullptr);
    EXPECT_NE(FindResourceExW(dll, RT_MANIFEST, MAKEINTRESOURCEW(2), kPolish), nullptr);
    FreeLibrary(dll);
}

TEST(EraseModuleResources, ManifestNamesTheProductAndCommonControlsSix)
{
    HMODULE dll = LoadLibraryExW(BinaryPath(L"Erase.dll").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll, nullptr);
    HRSRC info = FindResourceExW(dll, RT_MANIFEST, MAKEINTRESOURCEW(2), kPolish);
    ASSERT_NE(info, nullptr);
    // Resource data is not null-terminated, so the string is built from the pointer and
    // SizeofResource. It must be copied before FreeLibrary unmaps the module, which invalidates
    // the pointer.
    const char* data = static_cast<const char*>(LockResource(LoadResource(dll, info)));
    std::string manifest(data, SizeofResource(dll, info));
    FreeLibrary(dll);

    // Adjacent string literals join with the NIMBREL_ARCH macro, so the expected architecture is
    // the one this test binary is built for.
    const std::string arch = "processorArchitecture=\"" NIMBREL_ARCH "\"";
    size_t identity = manifest.find("<assemblyIdentity");
    ASSERT_NE(identity, std::string::npos);
    // Only the first <assemblyIdentity> up to its "/>" is kept. The dependency's identity also has
    // name, version and type attributes, and checking only this slice stops those from satisfying
    // the DLL's own checks. If "/>" is absent, substr takes the rest of the text.
    std::string own = manifest.substr(identity, manifest.find("/>", identity) - identity);
    EXPECT_NE(own.find("name=\"Nimbrel Obliva\""), std::string::npos) << own;
    EXPECT_NE(own.find("version=\"1.0.0.0\""), std::string::npos) << own;
    EXPECT_NE(own.find("type=\"win32\""), std::string::npos) << own;
    EXPECT_NE(own.find(arch), std::string::npos) << own;
    EXPECT_NE(manifest.find("<description>Nimbrel Obliva</description>"), std::string::npos);

    // Only the text from the first <dependentAssembly> onward is searched. This means attributes
    // of the DLL's own identity, which come earlier, cannot satisfy the dependency's checks.
    size_t dependency = manifest.find("<dependentAssembly>");
    ASSERT_NE(dependency, std::string::npos);
    std::string cc = manifest.substr(dependency);
    EXPECT_NE(cc.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
    EXPECT_NE(cc.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(cc.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
    EXPECT_NE(cc.find("language=\"*\""), std::string::npos);
    EXPECT_NE(cc.find(arch), std::string::npos);

    // The system accepts it as an activation context.
    ACTCTXW ctx = {};
    // Creating an activation context from the file and resource 2 makes the system parse the
    // manifest itself. A malformed manifest fails here even if every substring check above passed.
    ctx.cbSize = sizeof ctx;
    std::wstring path = BinaryPath(L"Erase.dll");
    ctx.lpSource = path.c_str();
    ctx.lpResourceName = MAKEINTRESOURCEW(2);
    ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    HANDLE handle = CreateActCtxW(&ctx);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    // Only a valid handle is released. A failed creation has already been reported with its error
    // code.
    if (handle != INVALID_HANDLE_VALUE)
        ReleaseActCtx(handle);
}

}  // namespace
