// The data folder's library is not part of this program yet: every data
// folder reads as one without library.json.
#include "frontend/library_files.h"

bool library_files(const std::string& data, LibraryFiles*, std::string* err) {
    if (err) *err = "no se pudo leer " + data + "/library.json (biblioteca aún no disponible)";
    return false;
}
