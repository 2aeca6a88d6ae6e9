# The launcher sits on the front end (games run through run_game); the
# update check uses libcurl (and OpenSSL's start-up flags).
pkg_check_modules(ZV_LAUNCHER_DEPS REQUIRED IMPORTED_TARGET libcurl libcrypto)
target_link_libraries(zv_launcher PUBLIC zv_frontend PkgConfig::ZV_LAUNCHER_DEPS)

# The default game.ini goes beside the built program, where the message about
# a missing game.ini points.
configure_file(${CMAKE_SOURCE_DIR}/config/game.example.ini ${CMAKE_BINARY_DIR}/config/game.example.ini COPYONLY)

# Build settings: the code-hosting service and the project's repository.
set(ZV_API_HOST "api.github.com" CACHE STRING "Web API host of the code-hosting service")
set(ZV_WEB_PREFIX "https://github.com/" CACHE STRING "Web address prefix of the code-hosting service")
set(ZV_REPOSITORY "zv1-recomp/zv1" CACHE STRING "The project's repository on the hosting service (owner/name)")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/launcher/build_settings.h @ONLY)
target_include_directories(zv_launcher PUBLIC ${CMAKE_BINARY_DIR})
add_dependencies(zv_launcher zv_version)
