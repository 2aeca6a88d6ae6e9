# The sound board opens its ROM files through the shared path helpers.
target_link_libraries(zv_sound PUBLIC zv_gamedata)
# The sanitizer builds leave the inlining of the DSP's hot paths to the
# compiler (dcs_inline.h): forced into every handler of the run loop, their
# checks made that one function take the compiler minutes.
if(ZV_FUZZ OR ZV_ASAN)
  target_compile_definitions(zv_sound PRIVATE DCS_LEAN_INLINE)
endif()
