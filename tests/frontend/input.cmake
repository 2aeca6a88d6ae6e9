# The WAV test of a cartridge run measures the tone with a Python script.
if(TARGET frontend_tests)
  target_compile_definitions(frontend_tests PRIVATE ZV_WAV_PITCH_PY="${CMAKE_CURRENT_SOURCE_DIR}/wav_pitch.py")
endif()
