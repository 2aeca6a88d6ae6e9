// Environment variables changed for one scope: each variable the guard
// sets or clears gets back, when the guard ends, the value it had before
// the guard first touched it (or is cleared again when it had none).
// Header-only.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_files {

class EnvGuard {
  public:
    EnvGuard() = default;
    // Sets `name` to `value` (null: clears it).
    EnvGuard(const char* name, const char* value) { set(name, value); }
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    // Sets `name` to `value`, or clears it when `value` is null.
    void set(const char* name, const char* value) {
        bool known = false;
        for (const auto& s : saved_) known = known || s.first == name;
        if (!known) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace test_files
