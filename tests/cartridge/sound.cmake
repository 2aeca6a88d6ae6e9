# The eight sound ROMs: a DSP program in u10's boot page, patterns elsewhere.
add_executable(cart_sound tools/cart_sound_main.cpp)
set(CART_SOUND_OUTPUTS "")
foreach(_k u10 u11 u12 u13 u33 u34 u35 u36)
  list(APPEND CART_SOUND_OUTPUTS ${CART_OUT}/sound/${_k}.bin)
endforeach()
add_custom_command(
  OUTPUT ${CART_SOUND_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CART_OUT}/sound
  COMMAND cart_sound ${CART_OUT}/sound
  DEPENDS cart_sound
  COMMENT "Building the test cartridge's sound ROMs"
  VERBATIM)
