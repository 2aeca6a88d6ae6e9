// The panels' small widgets, shared by their source files.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "gamedata/messages.h"

namespace panels {

// A combo over `n` entries named by `name(i)`, previewing entry `preview`;
// entry `selected` (if any) is shown selected and given the default focus.
// The entry clicked, or -1.
int list_combo(const char* id, int n, int preview, int selected, const std::function<std::string(int)>& name);

// A combo over message texts: previews `*value` clamped to the list; a click
// stores the entry's index and returns true.
bool choice(const char* id, int* value, std::initializer_list<S> items);
// A choice of "yes" (index 0, true) and "no".
bool yes_no(const char* id, bool* value);

}  // namespace panels
