# The library tests compare library.json with Python's json module.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
# The install tests write CHD images with the test writer in this folder.
target_compile_definitions(gamedata_tests PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
