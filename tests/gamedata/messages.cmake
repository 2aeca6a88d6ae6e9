# The message tests read the program's sources to check every fmt call site.
target_compile_definitions(gamedata_tests PRIVATE ZV_MESSAGES_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
