#pragma once

namespace zendel::platform {

// A Linux process owns no console window, so hiding and showing it only
// records the state, which the rest of the program and its tests can read.
void hideConsoleWindow();
void showConsoleWindow();
bool isConsoleWindowVisible();

} // namespace zendel::platform
