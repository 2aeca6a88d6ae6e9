# The version header (frontend/version.h in the build folder): the version
# and the commit, for the build id of online play and the launcher's About
# tab. Written at configure time so that it always exists, and refreshed by
# every build (a new commit needs no new configure run).
set(ZV_VERSION "0.2.0")
set(_zv_version_h ${CMAKE_BINARY_DIR}/frontend/version.h)
set(_zv_version_cmd ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DOUT=${_zv_version_h} -DVERSION=${ZV_VERSION}
                    -P ${CMAKE_SOURCE_DIR}/scripts/version_header.cmake)
execute_process(COMMAND ${_zv_version_cmd})
add_custom_target(zv_version ALL COMMAND ${_zv_version_cmd} BYPRODUCTS ${_zv_version_h}
                  COMMENT "Version header" VERBATIM)
add_dependencies(zv_frontend zv_version)
target_include_directories(zv_frontend PUBLIC ${CMAKE_BINARY_DIR})
