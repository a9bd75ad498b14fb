# Fails when EXE, the installer stub without a payload, is larger than LIMIT bytes.
# Run with -DEXE=... -DLIMIT=...
if(NOT EXISTS "${EXE}")
  message(FATAL_ERROR "${EXE} not found")
endif()
file(SIZE "${EXE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "the installer stub has grown: ${size} bytes, more than ${LIMIT}")
endif()
message(STATUS "installer stub: ${size} bytes of at most ${LIMIT}")
