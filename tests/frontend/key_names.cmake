# The key-name table is SDL2's own names: generated afresh from the installed
# SDL2 and compared byte for byte with the committed one.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME frontend_key_names_table
         COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/gen_key_names.py --check
                 ${CMAKE_SOURCE_DIR}/frontend/key_names_text.h)
