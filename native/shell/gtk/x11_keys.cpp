#include "x11_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/key_codes.h"

namespace shell::gtk {
namespace {

// Codes other than KeyA-KeyZ, Digit0-Digit9, Numpad0-Numpad9 and F1-F35, by X11 symbol name.
// Codes without an X11 symbol (Fn, Turbo, NumpadHash, ...) are absent.
constexpr std::array<std::pair<std::string_view, const char*>, 110> kNamedKeys = {{
    {"Again", "Redo"},
    {"AltLeft", "Alt_L"},
    {"AltRight", "Alt_R"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"ArrowUp", "Up"},
    {"AudioVolumeDown", "XF86AudioLowerVolume"},
    {"AudioVolumeMute", "XF86AudioMute"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume"},
    {"Backquote", "grave"},
    {"Backslash", "backslash"},
    {"Backspace", "BackSpace"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"BrightnessDown", "XF86MonBrightnessDown"},
    {"BrightnessUp", "XF86MonBrightnessUp"},
    {"BrowserBack", "XF86Back"},
    {"BrowserFavorites", "XF86Favorites"},
    {"BrowserForward", "XF86Forward"},
    {"BrowserHome", "XF86HomePage"},
    {"BrowserRefresh", "XF86Refresh"},
    {"BrowserSearch", "XF86Search"},
    {"BrowserStop", "XF86Stop"},
    {"CapsLock", "Caps_Lock"},
    {"Comma", "comma"},
    {"ContextMenu", "Menu"},
    {"ControlLeft", "Control_L"},
    {"ControlRight", "Control_R"},
    {"Convert", "Henkan"},
    {"Copy", "XF86Copy"},
    {"Cut", "XF86Cut"},
    {"Delete", "Delete"},
    {"DisplayToggleIntExt", "XF86Display"},
    {"Eject", "XF86Eject"},
    {"End", "End"},
    {"Enter", "Return"},
    {"Equal", "equal"},
    {"Escape", "Escape"},
    {"Find", "Find"},
    {"Help", "Help"},
    {"Hiragana", "Hiragana"},
    {"Home", "Home"},
    {"Hyper", "Hyper_L"},
    {"Insert", "Insert"},
    {"IntlBackslash", "less"},
    {"IntlRo", "underscore"},
    {"IntlYen", "yen"},
    {"KanaMode", "Hiragana_Katakana"},
    {"Katakana", "Katakana"},
    {"Lang1", "Hangul"},
    {"Lang2", "Hangul_Hanja"},
    {"Lang3", "Katakana"},
    {"Lang4", "Hiragana"},
    {"Lang5", "Zenkaku_Hankaku"},
    {"LaunchApp1", "XF86MyComputer"},
    {"LaunchApp2", "XF86Calculator"},
    {"LaunchMail", "XF86Mail"},
    {"LaunchScreenSaver", "XF86ScreenSaver"},
    {"MailForward", "XF86MailForward"},
    {"MailReply", "XF86Reply"},
    {"MailSend", "XF86Send"},
    {"MediaFastForward", "XF86AudioForward"},
    {"MediaPause", "XF86AudioPause"},
    {"MediaPlay", "XF86AudioPlay"},
    {"MediaPlayPause", "XF86AudioPlay"},
    {"MediaRecord", "XF86AudioRecord"},
    {"MediaRewind", "XF86AudioRewind"},
    {"MediaSelect", "XF86AudioMedia"},
    {"MediaStop", "XF86AudioStop"},
    {"MediaTrackNext", "XF86AudioNext"},
    {"MediaTrackPrevious", "XF86AudioPrev"},
    {"MetaLeft", "Super_L"},
    {"MetaRight", "Super_R"},
    {"MicrophoneMuteToggle", "XF86AudioMicMute"},
    {"Minus", "minus"},
    {"NonConvert", "Muhenkan"},
    {"NumLock", "Num_Lock"},
    {"NumpadAdd", "KP_Add"},
    {"NumpadClear", "Clear"},
    {"NumpadComma", "KP_Separator"},
    {"NumpadDecimal", "KP_Decimal"},
    {"NumpadDivide", "KP_Divide"},
    {"NumpadEnter", "KP_Enter"},
    {"NumpadEqual", "KP_Equal"},
    {"NumpadMultiply", "KP_Multiply"},
    {"NumpadStar", "KP_Multiply"},
    {"NumpadSubtract", "KP_Subtract"},
    {"Open", "XF86Open"},
    {"PageDown", "Next"},
    {"PageUp", "Prior"},
    {"Paste", "XF86Paste"},
    {"Pause", "Pause"},
    {"Period", "period"},
    {"Power", "XF86PowerOff"},
    {"PrintScreen", "Print"},
    {"Quote", "apostrophe"},
    {"ScrollLock", "Scroll_Lock"},
    {"Select", "Select"},
    {"Semicolon", "semicolon"},
    {"ShiftLeft", "Shift_L"},
    {"ShiftRight", "Shift_R"},
    {"Slash", "slash"},
    {"Sleep", "XF86Sleep"},
    {"Space", "space"},
    {"Super", "Super_L"},
    {"Suspend", "XF86Suspend"},
    {"Tab", "Tab"},
    {"Undo", "Undo"},
    {"WakeUp", "XF86WakeUp"},
}};

// Key positions as the Linux input layer numbers them (evdev), for the codes that have one
// within X's key code range. Sorted by code name.
constexpr std::pair<std::string_view, unsigned> kEvdevCodes[] = {
    {"Again", 129},
    {"AltLeft", 56},
    {"AltRight", 100},
    {"ArrowDown", 108},
    {"ArrowLeft", 105},
    {"ArrowRight", 106},
    {"ArrowUp", 103},
    {"AudioVolumeDown", 114},
    {"AudioVolumeMute", 113},
    {"AudioVolumeUp", 115},
    {"Backquote", 41},
    {"Backslash", 43},
    {"Backspace", 14},
    {"BracketLeft", 26},
    {"BracketRight", 27},
    {"BrightnessDown", 224},
    {"BrightnessUp", 225},
    {"BrowserBack", 158},
    {"BrowserFavorites", 156},
    {"BrowserForward", 159},
    {"BrowserHome", 172},
    {"BrowserRefresh", 173},
    {"BrowserSearch", 217},
    {"BrowserStop", 128},
    {"CapsLock", 58},
    {"Comma", 51},
    {"ContextMenu", 127},
    {"ControlLeft", 29},
    {"ControlRight", 97},
    {"Convert", 92},
    {"Copy", 133},
    {"Cut", 137},
    {"Delete", 111},
    {"Digit0", 11},
    {"Digit1", 2},
    {"Digit2", 3},
    {"Digit3", 4},
    {"Digit4", 5},
    {"Digit5", 6},
    {"Digit6", 7},
    {"Digit7", 8},
    {"Digit8", 9},
    {"Digit9", 10},
    {"DisplayToggleIntExt", 227},
    {"Eject", 161},
    {"End", 107},
    {"Enter", 28},
    {"Equal", 13},
    {"Escape", 1},
    {"F1", 59},
    {"F10", 68},
    {"F11", 87},
    {"F12", 88},
    {"F13", 183},
    {"F14", 184},
    {"F15", 185},
    {"F16", 186},
    {"F17", 187},
    {"F18", 188},
    {"F19", 189},
    {"F2", 60},
    {"F20", 190},
    {"F21", 191},
    {"F22", 192},
    {"F23", 193},
    {"F24", 194},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"Find", 136},
    {"Help", 138},
    {"Hiragana", 91},
    {"Home", 102},
    {"Insert", 110},
    {"IntlBackslash", 86},
    {"IntlRo", 89},
    {"IntlYen", 124},
    {"KanaMode", 93},
    {"Katakana", 90},
    {"KeyA", 30},
    {"KeyB", 48},
    {"KeyC", 46},
    {"KeyD", 32},
    {"KeyE", 18},
    {"KeyF", 33},
    {"KeyG", 34},
    {"KeyH", 35},
    {"KeyI", 23},
    {"KeyJ", 36},
    {"KeyK", 37},
    {"KeyL", 38},
    {"KeyM", 50},
    {"KeyN", 49},
    {"KeyO", 24},
    {"KeyP", 25},
    {"KeyQ", 16},
    {"KeyR", 19},
    {"KeyS", 31},
    {"KeyT", 20},
    {"KeyU", 22},
    {"KeyV", 47},
    {"KeyW", 17},
    {"KeyX", 45},
    {"KeyY", 21},
    {"KeyZ", 44},
    {"Lang1", 122},
    {"Lang2", 123},
    {"Lang3", 90},
    {"Lang4", 91},
    {"Lang5", 85},
    {"LaunchApp1", 157},
    {"LaunchApp2", 140},
    {"LaunchMail", 155},
    {"MailForward", 233},
    {"MailReply", 232},
    {"MailSend", 231},
    {"MediaFastForward", 208},
    {"MediaPause", 201},
    {"MediaPlay", 200},
    {"MediaPlayPause", 164},
    {"MediaRecord", 167},
    {"MediaRewind", 168},
    {"MediaSelect", 226},
    {"MediaStop", 166},
    {"MediaTrackNext", 163},
    {"MediaTrackPrevious", 165},
    {"MetaLeft", 125},
    {"MetaRight", 126},
    {"Minus", 12},
    {"NonConvert", 94},
    {"NumLock", 69},
    {"Numpad0", 82},
    {"Numpad1", 79},
    {"Numpad2", 80},
    {"Numpad3", 81},
    {"Numpad4", 75},
    {"Numpad5", 76},
    {"Numpad6", 77},
    {"Numpad7", 71},
    {"Numpad8", 72},
    {"Numpad9", 73},
    {"NumpadAdd", 78},
    {"NumpadComma", 121},
    {"NumpadDecimal", 83},
    {"NumpadDivide", 98},
    {"NumpadEnter", 96},
    {"NumpadEqual", 117},
    {"NumpadMultiply", 55},
    {"NumpadParenLeft", 179},
    {"NumpadParenRight", 180},
    {"NumpadSubtract", 74},
    {"Open", 134},
    {"PageDown", 109},
    {"PageUp", 104},
    {"Paste", 135},
    {"Pause", 119},
    {"Period", 52},
    {"Power", 116},
    {"PrintScreen", 99},
    {"Props", 130},
    {"Quote", 40},
    {"ScrollLock", 70},
    {"Semicolon", 39},
    {"ShiftLeft", 42},
    {"ShiftRight", 54},
    {"Slash", 53},
    {"Sleep", 142},
    {"Space", 57},
    {"Suspend", 205},
    {"Tab", 15},
    {"Undo", 131},
    {"WakeUp", 143},
};

}  // namespace

std::optional<KeySym> keysym_for_code(std::string_view code) {
    if (auto patterned = velmora::patterned_key_code(code)) {
        switch (patterned->family) {
            case velmora::KeyCodeFamily::letter:
                return XK_a + patterned->index;
            case velmora::KeyCodeFamily::digit:
                return XK_0 + patterned->index;
            case velmora::KeyCodeFamily::numpad_digit:
                return XK_KP_0 + patterned->index;
            case velmora::KeyCodeFamily::function:
                return XK_F1 + (patterned->index - 1);
        }
    }
    auto found = std::ranges::lower_bound(kNamedKeys, code, {},
                                          &std::pair<std::string_view, const char*>::first);
    if (found == kNamedKeys.end() || found->first != code) return std::nullopt;
    const KeySym keysym = XStringToKeysym(found->second);
    if (keysym == NoSymbol) return std::nullopt;
    return keysym;
}

bool has_evdev_keycodes(Display* display) {
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (keyboard == nullptr) return false;
    bool evdev = false;
    if (XkbGetNames(display, XkbKeycodesNameMask, keyboard) == Success && keyboard->names &&
        keyboard->names->keycodes != None) {
        if (char* name = XGetAtomName(display, keyboard->names->keycodes)) {
            evdev = std::string_view(name).starts_with("evdev");
            XFree(name);
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return evdev;
}

std::optional<KeyCode> keycode_for_code(Display* display, std::string_view code) {
    if (has_evdev_keycodes(display)) {
        auto found = std::ranges::lower_bound(kEvdevCodes, code, {},
                                              &std::pair<std::string_view, unsigned>::first);
        if (found != std::ranges::end(kEvdevCodes) && found->first == code) {
            int min_keycode = 0;
            int max_keycode = 0;
            XDisplayKeycodes(display, &min_keycode, &max_keycode);
            const int keycode = static_cast<int>(found->second) + 8;
            if (keycode >= min_keycode && keycode <= max_keycode) {
                return static_cast<KeyCode>(keycode);
            }
        }
    }
    // Without a known position, the key that carries the code's symbol in the current layout.
    auto keysym = keysym_for_code(code);
    if (!keysym) return std::nullopt;
    const KeyCode keycode = XKeysymToKeycode(display, *keysym);
    if (keycode == 0) return std::nullopt;
    return keycode;
}

}  // namespace shell::gtk
