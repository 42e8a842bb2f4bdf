#include "x11_keys.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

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

std::optional<int> single_digit(std::string_view rest) {
    if (rest.size() != 1 || rest[0] < '0' || rest[0] > '9') return std::nullopt;
    return rest[0] - '0';
}

std::optional<int> function_key_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 35) return std::nullopt;
    return n;
}

}  // namespace

std::optional<KeySym> keysym_for_code(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
        return XK_a + (code[3] - 'A');
    }
    if (code.starts_with("Digit")) {
        if (auto digit = single_digit(code.substr(5))) return XK_0 + *digit;
    }
    if (code.starts_with("Numpad")) {
        if (auto digit = single_digit(code.substr(6))) return XK_KP_0 + *digit;
    }
    if (code.starts_with("F")) {
        if (auto n = function_key_number(code.substr(1))) return XK_F1 + (*n - 1);
    }
    auto found = std::ranges::lower_bound(kNamedKeys, code, {},
                                          &std::pair<std::string_view, const char*>::first);
    if (found == kNamedKeys.end() || found->first != code) return std::nullopt;
    const KeySym keysym = XStringToKeysym(found->second);
    if (keysym == NoSymbol) return std::nullopt;
    return keysym;
}

std::string describe(const Hotkey& hotkey) {
    std::string text;
    if (hotkey.modifiers.has(Modifier::super)) text += "Super+";
    if (hotkey.modifiers.has(Modifier::control)) text += "Control+";
    if (hotkey.modifiers.has(Modifier::alt)) text += "Alt+";
    if (hotkey.modifiers.has(Modifier::shift)) text += "Shift+";
    return text + hotkey.code;
}

}  // namespace shell::gtk
