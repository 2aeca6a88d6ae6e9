# The library tests compare library.json with Python's json module.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
