// game.ini: a flat map from "section.key" to value texts with typed look-ups,
// and a rewriter that changes values in place while keeping everything the
// user wrote (comments, blank lines, key order, spacing, comment columns,
// line endings, unknown keys).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct Ini {
    // Lower-cased "section.key" (".key" before any section) -> value as written.
    std::map<std::string, std::string> values;
    // UTF-8 path the values were read from; its folder is the base of
    // relative paths.
    std::string path;

    // Largest file read: game.ini is a few KiB.
    static constexpr size_t kMaxBytes = size_t{1} << 20;

    // Reads the file (UTF-8 path). False, with the Ini unchanged, when it
    // does not exist or cannot be read completely; *err (when given) then
    // holds the reason unless the file simply does not exist.
    bool load(const std::string& path, std::string* err = nullptr);
    // Parses `text` into `values` (adding and replacing) and stores `path`.
    bool load_text(const std::string& text, const std::string& path);

    // Value of `key` (lower-cased before the look-up), else `def`.
    std::string str(const std::string& key, const std::string& def) const;
    // strtol with base 0 (0x.. hex, 0.. octal), clamped to 32 bits; `def`
    // when the key is absent or empty.
    int num(const std::string& key, int def) const;
    // True for "1", "true", "yes", "on", "si", "sí" (any ASCII case); `def`
    // when absent.
    bool flag(const std::string& key, bool def) const;

    static std::string lower(std::string s);
    // 3 when `text` starts with a UTF-8 byte order mark (which is not part
    // of the first line), else 0.
    static size_t bom_size(const std::string& text);
    // Without leading and trailing space, tab, CR and LF.
    static std::string trim(const std::string& s);

    // Reads a whole file: a regular file of at most kMaxBytes. False when it
    // cannot; *missing then tells whether it simply does not exist, and
    // *err holds a message otherwise.
    static bool read_file(const std::string& path, std::string* text, bool* missing, std::string* err);

    // Writes each (section.key, value) change into the file at `path`:
    // existing lines are rewritten in place, new keys go after the last line
    // of their section, new sections at the end. A missing file is created;
    // a file that exists but cannot be read is left alone (false). The new
    // text replaces the file atomically; on failure the old file stays.
    static bool update_file(const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& changes,
                            std::string* err = nullptr);
};
