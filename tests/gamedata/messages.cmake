# The message tests read the program's sources to check every fmt call site.
target_compile_definitions(gamedata_tests PRIVATE ZV_MESSAGES_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The named texts' header is made from gamedata/more_messages.md: made again
# and compared byte for byte with the committed one.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME gamedata_more_messages_table
         COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/gen_messages.py --more
                 ${CMAKE_SOURCE_DIR}/gamedata/more_messages.md --check ${CMAKE_SOURCE_DIR}/gamedata/more_messages_text.h)
