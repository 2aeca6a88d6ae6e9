// Creating the default game.ini and choosing the first screen.
#include "launcher/default_config.h"

#include <system_error>

#include "frontend/run_game.h"
#include "gamedata/library.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/set_err.h"
#include "gamedata/write_atomic.h"

bool ensure_config(const std::filesystem::path& data_dir, std::string* error_out) {
    const std::filesystem::path p = path_from_utf8(config_path(path_to_utf8(data_dir)));
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return true;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec) {
        set_err(error_out,
                fmt(S{154} /* could not create %s */, path_to_utf8(p.parent_path())) + ": " + ec.message());
        return false;
    }
    if (!write_atomic(p, kGameExampleIni, kGameExampleIniSize, nullptr)) {
        set_err(error_out, fmt(S{145} /* could not write %s */, path_to_utf8(p)));
        return false;
    }
    return true;
}

bool decide_start(const std::filesystem::path& data_dir) {
    Library lib;
    std::string err;  // load_library always reports its reason
    return load_library(data_dir, &lib, &err) && lib.complete();
}
