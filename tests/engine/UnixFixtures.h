// The engine programs run through tests/engine/with-unix-fixtures.sh: where the wrapper put its
// fixtures, and the requests it carries out for them on the Unix side (chattr, links).
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "TestEnvironment.h"

// A path under the fixture folder as Wine's Z: drive shows it.
inline std::wstring FixturePath(const std::wstring& relative)
{
    std::wstring path = L"Z:" + Environment(L"NIMBREL_FIXTURE") + L"/" + relative;
    for (auto& ch : path)
        if (ch == L'/')
            ch = L'\\';
    return path;
}

// Has the wrapper carry out one request line ("+i <name>", "-i <name>", "link <name> <target>",
// "move <name> <new name>");
// true when it answers "ok".
inline bool FixtureRequest(const std::string& line)
{
    const std::wstring request = FixturePath(L"chattr-request");
    const std::wstring reply = FixturePath(L"chattr-reply");
    DeleteFileW(reply.c_str());
    // Written whole under another name first, so that the wrapper never reads half a line.
    if (!WriteText(request + L".tmp", line + "\n") || !MoveFileW((request + L".tmp").c_str(), request.c_str()))
        return false;
    for (int wait = 0; wait < 500; ++wait) {
        bool ok = false;
        std::vector<uint8_t> answer = ReadBytes(reply, &ok);
        if (ok && !answer.empty()) {
            DeleteFileW(reply.c_str());
            return std::string(answer.begin(), answer.end()).compare(0, 2, "ok") == 0;
        }
        Sleep(20);
    }
    return false;
}

// An engine test that works on the wrapper's fixtures: run any other way, it fails at once.
class FixtureTest : public EngineTest {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Environment(L"NIMBREL_FIXTURE").empty()) << "run through tests/engine/with-unix-fixtures.sh";
        EngineTest::SetUp();
    }
};
