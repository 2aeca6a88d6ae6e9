# The build id test compares the version header with git's view of the
# source tree.
if(TARGET frontend_tests)
  target_compile_definitions(frontend_tests PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
