# Fixtures for the game-data tests, made by Python's zipfile, the zip
# program, sha1sum and our own CHD writer into the test folder's build dir.
set(_gd_fx ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(_gd_fx_src ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
add_custom_command(
  OUTPUT ${_gd_fx}/checksum_refs.txt
  COMMAND python3 ${_gd_fx_src}/make_checksum_refs.py ${_gd_fx}
  DEPENDS ${_gd_fx_src}/make_checksum_refs.py)
add_custom_command(
  OUTPUT ${_gd_fx}/zips/listing.txt
  COMMAND python3 ${_gd_fx_src}/make_zips.py ${_gd_fx}
  DEPENDS ${_gd_fx_src}/make_zips.py)
add_custom_command(
  OUTPUT ${_gd_fx}/chd/small.sha1
  COMMAND python3 ${_gd_fx_src}/make_chd.py ${_gd_fx}/chd small
  DEPENDS ${_gd_fx_src}/make_chd.py)
add_custom_command(
  OUTPUT ${_gd_fx}/chd/full.chd.sha1
  COMMAND python3 ${_gd_fx_src}/make_chd.py ${_gd_fx}/chd full
  DEPENDS ${_gd_fx_src}/make_chd.py)
add_custom_command(
  OUTPUT ${_gd_fx}/scan/done
  COMMAND python3 ${_gd_fx_src}/make_scan.py ${_gd_fx}
  DEPENDS ${_gd_fx_src}/make_scan.py)
add_custom_target(gamedata_fixtures DEPENDS ${_gd_fx}/scan/done ${_gd_fx}/checksum_refs.txt ${_gd_fx}/zips/listing.txt
  ${_gd_fx}/chd/small.sha1 ${_gd_fx}/chd/full.chd.sha1)
add_dependencies(gamedata_tests gamedata_fixtures)

# The shared CHD test images (read in place, never written).
set(ZV_CHD_FIXTURES "${CMAKE_SOURCE_DIR}/../shared/fixtures/chd" CACHE PATH "Folder of the shared CHD test images")
target_compile_definitions(gamedata_tests PRIVATE ZV_CHD_FIXTURES="${ZV_CHD_FIXTURES}")
