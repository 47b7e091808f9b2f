// Holds a file open as an editor or Office does, shared for reading and
// writing but not for deletion, until it is ended (or two minutes pass);
// says "held" on standard output once it holds it. A helper of the tree
// tests of the Windows build, which run it under Wine beside flatten.exe.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    Sleep(120000);
    CloseHandle(file);
    return 0;
}
