# Wine runs the Windows programs of the build: a project-owned prefix inside the build folder,
# no debug channels, no Mono or Gecko prompts.
find_program(WINE_EXECUTABLE wine REQUIRED)
find_program(WINESERVER_EXECUTABLE NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT WINESERVER_EXECUTABLE)
  find_program(WINESERVER_EXECUTABLE wineserver REQUIRED)
endif()
set(QUIRN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# The virtual display of a test run (xvfb.sh), which wine-run.sh gives to every Wine run.
find_program(XVFB_EXECUTABLE Xvfb REQUIRED)
set(QUIRN_XVFB_DIR ${CMAKE_BINARY_DIR}/xvfb)
set(QUIRN_XVFB_SCRIPT ${CMAKE_BINARY_DIR}/xvfb.sh)
configure_file(${CMAKE_SOURCE_DIR}/cmake/xvfb.sh.in ${QUIRN_XVFB_SCRIPT}
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The test program that holds the desktop for a test run (wine-run.sh --start-server).
set(QUIRN_TEST_CHILD ${CMAKE_BINARY_DIR}/bin/test_child.exe)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# The prefix is made once by the build (wineboot takes about ten seconds the first time), so that
# test discovery and the tests find it ready.
add_custom_command(OUTPUT ${QUIRN_WINEPREFIX}/.ready
  COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --boot
  COMMENT "Preparing the Wine prefix"
  VERBATIM)
add_custom_target(wineprefix ALL DEPENDS ${QUIRN_WINEPREFIX}/.ready)
