// Small file helpers over the real file system, and the scratch folder a test works in.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Small file helpers over the real file system.
inline bool WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

inline bool WriteText(const std::wstring& path, const std::string& text)
{
    return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The whole content, read with every kind of sharing so that it works while the engine
// holds the file open; empty with ok false when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::wstring& path, bool* ok = nullptr)
{
    std::vector<uint8_t> out;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ok)
        *ok = file != INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return out;
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    out.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < out.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1 << 24));
        DWORD got = 0;
        if (!ReadFile(file, out.data() + done, chunk, &got, nullptr) || got == 0)
            break;
        done += got;
    }
    CloseHandle(file);
    return out;
}

inline std::string ReadText(const std::wstring& path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 7)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9));
    return bytes;
}

// Removes a tree with plain Win32 calls, read-only attributes cleared first.
inline void RemoveTree(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..")
                    RemoveTree(path + L"\\" + name);
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
    }
    RemoveDirectoryW(path.c_str());
}

// A scratch folder for one test, which is also the current directory (where the fixed name
// lands), removed afterwards with everything in it. The prefix names the folder under the
// temporary one, so that a folder left behind tells which program left it.
class ScratchTest : public ::testing::Test {
protected:
    explicit ScratchTest(const wchar_t* prefix) : m_prefix(prefix) {}

    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        root = std::wstring(temp) + m_prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++counter);
        ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr)) << GetLastError();
        cwd = root + L"\\cwd";
        ASSERT_TRUE(CreateDirectoryW(cwd.c_str(), nullptr));
        GetCurrentDirectoryW(MAX_PATH, previousDirectory);
        ASSERT_TRUE(SetCurrentDirectoryW(cwd.c_str()));
    }

    void TearDown() override
    {
        SetCurrentDirectoryW(previousDirectory);
        RemoveTree(L"\\\\?\\" + root);  // long-path form: some tests go past 259 characters
    }

    std::wstring root, cwd;
    wchar_t previousDirectory[MAX_PATH] = {};

private:
    const wchar_t* m_prefix;
};
