#pragma once

// Real pointer input on the X display the program runs on (the test server's
// own input extension), kept apart from the framework's headers because the
// X11 headers define names that clash with them.
namespace rwk::xinput
{
// Moves the pointer to (x, y) in screen pixels and presses and releases the
// left button there. False when there is no display or no input extension.
bool click (int x, int y);
} // namespace rwk::xinput
