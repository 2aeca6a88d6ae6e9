# Archive and image readers: libzip, zlib, liblzma, libzstd, libFLAC.
pkg_check_modules(ZV_GAMEDATA_DEPS REQUIRED IMPORTED_TARGET libzip zlib liblzma libzstd flac)
target_link_libraries(zv_gamedata PUBLIC PkgConfig::ZV_GAMEDATA_DEPS)
