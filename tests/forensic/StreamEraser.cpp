// Erases one file of an NTFS image (mounted through ntfs-3g with Windows stream names) whose
// named stream Wine can open by path but neither lists nor opens relative to the file: the
// listing names the stream given, and an open relative to the file's handle is carried out
// by the file's path and the stream's name. Everything else is the engine's own.
//   erase_streams <file> <stream name>      exits with EraseFile's result
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "FileOverwriter.h"
#include "ProgressView.h"

namespace {

std::wstring g_file, g_stream;
ULONG64 g_fileNumber;

ULONG64 FileNumber(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return 0;
    return (static_cast<ULONG64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

NTSTATUS NTAPI ListTheStream(HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                             FILE_INFORMATION_CLASS informationClass)
{
    if (informationClass != FileStreamInformation)
        return NtQueryInformationFile(file, io, buffer, length, informationClass);
    const std::wstring names[] = {L"::$DATA", L":" + g_stream + L":$DATA"};
    std::memset(buffer, 0, length);
    auto* at = static_cast<unsigned char*>(buffer);
    FILE_STREAM_INFORMATION* previous = nullptr;
    for (const std::wstring& name : names) {
        auto* entry = reinterpret_cast<FILE_STREAM_INFORMATION*>(at);
        entry->StreamNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
        std::memcpy(entry->StreamName, name.data(), entry->StreamNameLength);
        if (previous)
            previous->NextEntryOffset = static_cast<ULONG>(at - reinterpret_cast<unsigned char*>(previous));
        previous = entry;
        at += (offsetof(FILE_STREAM_INFORMATION, StreamName) + entry->StreamNameLength + 7) & ~size_t{7};
    }
    io->Status = 0;
    io->Information = static_cast<ULONG_PTR>(at - static_cast<unsigned char*>(buffer));
    return 0;
}

NTSTATUS NTAPI OpenByPath(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK io,
                          PLARGE_INTEGER allocation, ULONG fileAttributes, ULONG share, ULONG disposition,
                          ULONG options, PVOID ea, ULONG eaLength)
{
    const UNICODE_STRING* name = attributes->ObjectName;
    const std::wstring asked(name->Buffer, name->Length / sizeof(wchar_t));
    if (!attributes->RootDirectory || asked.empty() || asked[0] != L':')
        return NtCreateFile(handle, access, attributes, io, allocation, fileAttributes, share, disposition, options, ea,
                            eaLength);
    // Only a stream of the file being erased, asked relative to that file's own handle.
    if (FileNumber(attributes->RootDirectory) != g_fileNumber || asked != L":" + g_stream + L":$DATA")
        return static_cast<NTSTATUS>(0xC0000034);
    *handle = CreateFileW((g_file + L":" + g_stream).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (*handle == INVALID_HANDLE_VALUE)
        return static_cast<NTSTATUS>(0xC0000001);
    io->Status = 0;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 90;
    g_file = argv[1];
    g_stream = argv[2];
    HANDLE file = CreateFileW(g_file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    g_fileNumber = FileNumber(file);
    CloseHandle(file);
    if (!g_fileNumber)
        return 91;
    g_overwriterSystem.queryInformationFile = ListTheStream;
    g_overwriterSystem.createFile = OpenByPath;
    SilentProgressView view;
    const int result = static_cast<int>(EraseFile(g_file.c_str(), view));
    std::printf("EraseFile: %d\n", result);
    return result;
}
