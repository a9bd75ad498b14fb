# DLLs that the installer (through wxWidgets) imports and loads on first use: their import
# libraries are replaced, for installer.exe only, by delay-load libraries of the same name.
# - version, uxtheme, oleacc, comctl32 are outside the KnownDLLs list: Windows resolves them after
#   the process has limited the DLL search to System32.
# - shell32 and comdlg32 load the common controls, which set up the window station's desktop: a
#   run that shows no window and asks for no shell folder starts without it.
# - ole32 and oleaut32 bring combase and rpcrt4 along: a run that makes no shortcut and shows no
#   window does not load the four.
set(QUIRN_DELAY_LOADED_DLLS version uxtheme oleacc comctl32 shell32 comdlg32 ole32 oleaut32 user32 gdi32 shlwapi)
set(QUIRN_DELAYLOAD_DIR ${CMAKE_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${QUIRN_DELAYLOAD_DIR})
find_program(QUIRN_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
find_program(QUIRN_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
find_program(QUIRN_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
foreach(dll ${QUIRN_DELAY_LOADED_DLLS})
  find_file(import_${dll} lib${dll}.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
  set(delay ${QUIRN_DELAYLOAD_DIR}/lib${dll}.a)
  if(NOT EXISTS ${delay})
    execute_process(COMMAND ${QUIRN_NM} ${import_${dll}} OUTPUT_VARIABLE symbols)
    string(REGEX MATCHALL "I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
    set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
    foreach(import ${imports})
      string(REPLACE "I __imp_" "" name "${import}")
      string(APPEND def "${name}\n")
    endforeach()
    file(WRITE ${QUIRN_DELAYLOAD_DIR}/${dll}.def "${def}")
    # dlltool leaves its temporary objects in its working folder: the build's, not the sources'.
    execute_process(COMMAND ${QUIRN_DLLTOOL} --input-def ${QUIRN_DELAYLOAD_DIR}/${dll}.def --dllname ${dll}.dll
                            --output-delaylib ${delay} WORKING_DIRECTORY ${QUIRN_DELAYLOAD_DIR} RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "dlltool could not make the delay-load library of ${dll}")
    endif()
  endif()
endforeach()
