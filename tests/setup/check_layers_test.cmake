# The include check of scripts/check_layers.cmake on small trees of its own:
# a header used from a folder above it passes, one used from below fails
# with the file, the line and the two folders named, and app/ (outside the
# line) may include anything.
#
#   cmake -DSCRIPT=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

function(tree name)
  file(REMOVE_RECURSE "${WORK}/${name}")
  foreach(file_and_text IN LISTS ARGN)
    string(REGEX REPLACE "=.*$" "" file "${file_and_text}")
    string(REGEX REPLACE "^[^=]*=" "" text "${file_and_text}")
    file(WRITE "${WORK}/${name}/${file}" "${text}\n")
  endforeach()
endfunction()

function(expect name want_ok want_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK}/${name} "-DLAYERS=low;mid;high" -P ${SCRIPT}
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(want_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed: ${err}")
  elseif(NOT want_ok AND rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed")
  endif()
  if(NOT err MATCHES "${want_text}")
    message(FATAL_ERROR "${name}: the check said \"${err}\", not \"${want_text}\"")
  endif()
endfunction()

tree(downward "low/a.h=#pragma once" "mid/b.cpp=#include \"low/a.h\"\n#include \"mid/b.h\""
     "mid/b.h=#pragma once" "high/c.h=#include \"mid/b.h\"\n#include <vector>" "app/main.cpp=#include \"high/c.h\"")
expect(downward TRUE "^$")

tree(upward "low/a.h=#pragma once" "high/c.h=#pragma once" "mid/b.cpp=#include \"low/a.h\"\n  #  include \"high/c.h\"")
expect(upward FALSE "mid/b.cpp: # include \"high/c.h\": high is not below mid")

# A header (not only a source) and a folder two steps up.
tree(header "high/c.h=#pragma once" "low/deep/a.h=#pragma once\n#include <high/c.h>")
expect(header FALSE "low/deep/a.h: #include <high/c.h>: high is not below low")
