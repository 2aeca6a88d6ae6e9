// Operations that can fail return false and, when the caller asks for it,
// a message: this fills the optional out-string.
#pragma once

#include <string>
#include <utility>

inline void set_err(std::string* err, std::string text) {
    if (err) *err = std::move(text);
}
