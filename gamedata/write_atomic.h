// Writing a file so that it holds either its old contents or all of the new
// ones: the data go to the name plus ".tmp", are flushed to the device and
// the temporary file is renamed over the target. The temporary file is
// always a new one: whatever stood at its name before (left by a write cut
// short, or a link or pipe planted there) is removed, never written
// through, and a folder there fails the write.
//
// Only regular files and links are replaced. An existing target that is a
// folder, a device, a socket or a pipe is refused before anything is
// written. A symbolic link is replaced where it stands, by the rename: the
// file it led to is never opened for writing and keeps its contents (a
// link in the data folder to the player's own dump stays the player's).
//
// Messages name the path the caller gave, never the temporary file, with
// the system's reason in the language of the message.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// On failure the target is untouched, no ".tmp" file is left behind and
// *err (when given) holds the message.
bool write_atomic(const std::filesystem::path& path, const void* data, size_t size, std::string* err);
// The same for a path the user typed: every message names `path` as given,
// never the temporary file beside it, and a file that cannot be made at all
// is told as "could not create".
bool write_atomic_as_given(const std::filesystem::path& path, const void* data, size_t size,
                           std::string* err);

// The same in two steps, for a caller that must act between writing the new
// contents and replacing the old ones: `write_pending` leaves the complete,
// flushed temporary file; `commit_pending` renames it over the target;
// `discard_pending` removes it. Every failure removes the temporary file.
// `step` (may be empty) hears the fraction written, chunk by chunk, for
// progress bars over big files.
struct PendingWrite {
    std::filesystem::path target;  // the entry that is replaced (the path given)
    std::filesystem::path tmp;     // target + ".tmp"
    std::filesystem::path named;   // the path the caller gave (for messages)
};
bool write_pending(const std::filesystem::path& path, const void* data, size_t size, PendingWrite* out,
                   std::string* err, const std::function<void(double)>& step = {});
bool commit_pending(const PendingWrite& pending, std::string* err);
void discard_pending(const PendingWrite& pending);
