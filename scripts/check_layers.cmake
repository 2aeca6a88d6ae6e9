# The subsystems form a line, lowest first: each may use only those before
# it, both by linking their libraries and by including their headers. The
# board reaches its host only through the MachineHost interface of its own
# headers, and the online session its host only through NetHooks, so
# neither includes anything above it. The programs of app/ sit above every
# subsystem and may include anything.
#
# zv_check_includes(ROOT <dir> LAYERS <folder>...) reads every #include
# "<folder>/..." line of the sources under ROOT/<folder> and fails with a
# fatal error naming the first one that reaches a folder later in LAYERS.
#
# Run as a script: cmake -DROOT=<dir> "-DLAYERS=a;b;c" -P check_layers.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(zv_check_includes)
  cmake_parse_arguments(_zv "" "ROOT" "LAYERS" ${ARGN})
  set(_zv_below "")
  foreach(_zv_layer IN LISTS _zv_LAYERS)
    file(GLOB_RECURSE _zv_files "${_zv_ROOT}/${_zv_layer}/*.cpp" "${_zv_ROOT}/${_zv_layer}/*.h"
         "${_zv_ROOT}/${_zv_layer}/*.inc" "${_zv_ROOT}/${_zv_layer}/*.in")
    list(SORT _zv_files)
    foreach(_zv_file IN LISTS _zv_files)
      file(STRINGS "${_zv_file}" _zv_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_0-9]+/")
      foreach(_zv_line IN LISTS _zv_lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([a-z_0-9]+)/.*$" "\\1" _zv_used "${_zv_line}")
        if(_zv_used IN_LIST _zv_LAYERS AND NOT _zv_used STREQUAL _zv_layer AND NOT _zv_used IN_LIST _zv_below)
          file(RELATIVE_PATH _zv_shown "${_zv_ROOT}" "${_zv_file}")
          string(STRIP "${_zv_line}" _zv_line)
          message(FATAL_ERROR "${_zv_shown}: ${_zv_line}: ${_zv_used} is not below ${_zv_layer}")
        endif()
      endforeach()
    endforeach()
    list(APPEND _zv_below ${_zv_layer})
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zv_check_includes(ROOT "${ROOT}" LAYERS ${LAYERS})
endif()
