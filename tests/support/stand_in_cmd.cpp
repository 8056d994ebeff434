// A stand-in for cmd.exe in the tests on Windows: appends the command line it was given, less
// its own name, and a line feed to "browser-opened" in its own folder.
#include <windows.h>

#include <string>

int main() {
    std::wstring line = ::GetCommandLineW();
    std::size_t start = 0;
    if (!line.empty() && line[0] == L'"') {
        start = line.find(L'"', 1);
        start = start == std::wstring::npos ? line.size() : start + 1;
    } else {
        start = line.find(L' ');
        start = start == std::wstring::npos ? line.size() : start;
    }
    while (start < line.size() && line[start] == L' ') {
        ++start;
    }
    const std::wstring arguments = line.substr(start) + L"\n";

    std::wstring notes(MAX_PATH, L'\0');
    notes.resize(::GetModuleFileNameW(nullptr, notes.data(), static_cast<DWORD>(notes.size())));
    notes = notes.substr(0, notes.rfind(L'\\') + 1) + L"browser-opened";

    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, arguments.data(), static_cast<int>(arguments.size()),
                              nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, arguments.data(), static_cast<int>(arguments.size()),
                          text.data(), size, nullptr, nullptr);
    const HANDLE file = ::CreateFileW(notes.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return 0;
}
