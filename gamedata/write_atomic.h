// Writing a file so that it holds either its old contents or all of the new
// ones: the data go to a temporary file beside the target, are flushed to
// the device and the temporary file is renamed over the target.
//
// The temporary file of write_atomic has a name of its own,
// <name>.tmp.zv<8 hexadecimal digits>, made exclusively and without following
// links: nothing that already stands beside the target (the player's own
// "notes.tmp", a link or a pipe planted there) is written through, replaced
// or removed. While it is written its writer holds it locked (flock), and a
// later write of the same target removes the temporaries of that target's
// pattern that no writer holds, and only those: what a killed writer left.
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
#include <span>
#include <string>

// On failure the target is untouched, no temporary file is left behind and
// *err (when given) holds the message.
bool write_atomic(const std::filesystem::path& path, const void* data, size_t size, std::string* err);
// The same for a path the user typed: every message names `path` as given,
// never the temporary file beside it, and a file that cannot be made at all
// is told as "could not create".
bool write_atomic_as_given(const std::filesystem::path& path, const void* data, size_t size,
                           std::string* err);
// The same for contents that lie in several places: the pieces, one after
// the other, make the file (no copy of the whole is made first). A piece
// without data stands for `size` zero bytes, left as a hole where the file
// system has them (they read back as zeros all the same).
struct WritePiece {
    const void* data;  // null: zeros
    size_t size;
};
bool write_atomic_as_given(const std::filesystem::path& path, std::span<const WritePiece> pieces,
                           std::string* err);

// The same in two steps, for a caller that must act between writing the new
// contents and replacing the old ones: `write_pending` leaves the complete,
// flushed temporary file; `commit_pending` renames it over the target;
// `discard_pending` removes it. Every failure removes the temporary file.
// `step` (may be empty) hears the fraction written, chunk by chunk, for
// progress bars over big files. The temporary file is the target's name
// plus ".tmp", made anew (whatever stood at that name goes first): this form
// is for a file of a locked data folder whose names are the program's own
// (the disk image of an install, which the folder's recovery looks for
// under that name).
struct PendingWrite {
    std::filesystem::path target;  // the entry that is replaced (the path given)
    std::filesystem::path tmp;     // target + ".tmp"
    std::filesystem::path named;   // the path the caller gave (for messages)
};
bool write_pending(const std::filesystem::path& path, const void* data, size_t size, PendingWrite* out,
                   std::string* err, const std::function<void(double)>& step = {});
bool commit_pending(const PendingWrite& pending, std::string* err);
void discard_pending(const PendingWrite& pending);

// For tests: the eight hexadecimal digits of write_atomic's next temporary
// name, in place of the process's own sequence; null in the program.
extern std::string (*g_temporary_digits)();

// The name of the file that a temporary name of these writers stands for:
// "k.state" for "k.state.tmp.zv0f3a9c2d" (write_atomic) and for "k.state.tmp"
// (write_pending, and write_atomic before it made names of its own); "" for
// any other name.
std::string temporary_target(const std::string& name);

// Removes a temporary file that `temporary_target` names, when it is one
// that no writer holds now: of write_atomic's form only a regular file that
// no writer has locked, of the plain ".tmp" form anything but a folder (for
// the folder recovery of a locked data folder, where those names are the
// program's own). False when it stays.
bool remove_temporary(const std::filesystem::path& path);
