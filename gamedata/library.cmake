# The library file is read and written with nlohmann/json (header-only).
find_package(nlohmann_json 3.11 REQUIRED)
target_link_libraries(zv_gamedata PUBLIC nlohmann_json::nlohmann_json)
