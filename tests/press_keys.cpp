// Acts on the window of a console as a person at it would: presses keys,
// and clicks. Wine's console window
// gets these as it gets them from the display; sent to it as window
// messages, they need no window manager and no keyboard of the display.
// A helper of the tree tests of the Windows build, under Wine.
//
//   press_keys.exe TITLE ACTION...
//       a letter or digit (a key with that character), Return, space,
//       shift (that key alone), click (the left button, inside the window)
//
// Acts on the console window (Wine's class) named TITLE; exits with 0 when
// it found it and knew every action, 2 otherwise: with no action, tells
// whether the window is there.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

void key(HWND window, WORD code) {
    const UINT scan = MapVirtualKeyW(code, MAPVK_VK_TO_VSC);
    const LPARAM down = 1 | static_cast<LPARAM>(scan << 16);
    const LPARAM up = down | (LPARAM{1} << 30) | (LPARAM{1} << 31);
    PostMessageW(window, WM_KEYDOWN, code, down);
    PostMessageW(window, WM_KEYUP, code, up);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int size = MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
    std::wstring title(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, title.data(), size);
    const HWND window = FindWindowW(L"WineConsoleClass", title.c_str());
    if (window == nullptr) return 2;
    for (int i = 2; i < argc; ++i) {
        const char* action = argv[i];
        if (std::strlen(action) == 1 && IsCharAlphaNumericA(action[0])) {
            key(window, static_cast<WORD>(LOBYTE(VkKeyScanA(action[0]))));
        } else if (std::strcmp(action, "Return") == 0) {
            key(window, VK_RETURN);
        } else if (std::strcmp(action, "space") == 0) {
            key(window, VK_SPACE);
        } else if (std::strcmp(action, "shift") == 0) {
            key(window, VK_SHIFT);
        } else if (std::strcmp(action, "click") == 0) {
            PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
            PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
        } else {
            return 2;
        }
    }
    return 0;
}
