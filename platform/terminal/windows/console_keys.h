// The Windows console's key events as the PC keyboard gives them, the same codes as the terminal
// key decoder makes of a terminal's bytes (key_decoder.h): a plain key as its byte (Enter 13,
// Backspace 8, Tab 9, ESC 27, Ctrl-A to Ctrl-Z as 1 to 26), an extended key as 0 and its scan
// code (F1 to F10 and with Shift Shift-F1 to Shift-F10, the cursor keys, Home, End, PgUp, PgDn,
// Insert, Delete, Shift-Tab), any other character as its CP932 bytes (two for a double-byte
// character; "?" for one that CP932 does not have), whether typed, composed by an input method
// or pasted.
//
// As on a terminal, Ctrl and Alt with an extended key give the key itself, and Alt with a
// character gives the character.  Alt with a number typed on the keypad gives the character that
// number stands for when Alt is let go, and the keypad's keys on the way are no cursor keys.
// F11, F12 and keys that type nothing give no code; so do key releases and the events that are no
// keys (focus, mouse, size, menu).
#pragma once

#include <windows.h>

#include <vector>

namespace kvr7 {

// The key codes one console input record stands for (a key held down repeats them).
std::vector<int> keyCodesOf(const INPUT_RECORD& record);

}  // namespace kvr7
