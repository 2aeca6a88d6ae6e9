// Writing a file so that it holds either its old contents or all of the new
// ones: the data go to the name plus ".tmp", are flushed to the device and
// the temporary file is renamed over the target.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// On failure the target is untouched, no ".tmp" file is left behind and
// *err (when given) holds the message. `step` (may be empty) hears the
// fraction written, chunk by chunk, for progress bars over big files.
bool write_atomic(const std::filesystem::path& path, const void* data, size_t size, std::string* err,
                  const std::function<void(double)>& step = {});
