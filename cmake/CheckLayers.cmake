cmake_policy(SET CMP0057 NEW)
# Fails when a source of a layer includes a header of a layer it may not use. Each layer names
# the layers it may include, its own among them:
#   foundation  foundation
#   engine      engine, foundation
#   windows     windows, engine, foundation (never a front end)
#   console     console, engine, foundation
#   gui         gui, console, engine, foundation (it reuses the console's translators)
#   app         everything
# The front ends see the installer through its interfaces, never engine/Installer.h; so do the
# variables (engine/variables) and the navigation (engine/dialogs), through their contexts.
# refused_<folder> lists the headers that the sources of that folder (a layer or one of its
# folders) may not include.
# tests/, tools/ and bench/ may include anything. Run with -DSOURCE_DIR=...
set(layers foundation engine windows console gui app)
set(uses_foundation foundation)
set(uses_engine engine foundation)
set(uses_windows windows engine foundation)
set(uses_console console engine foundation)
set(uses_gui gui console engine foundation)
set(uses_app ${layers})
set(refused_console engine/Installer.h)
set(refused_gui engine/Installer.h)
set(refused_engine/variables engine/Installer.h)
set(refused_engine/dialogs engine/Installer.h)
set(bad "")
set(checked 0)
foreach(layer ${layers})
  file(GLOB_RECURSE sources LIST_DIRECTORIES false ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp
       ${SOURCE_DIR}/${layer}/*.rc)
  foreach(source ${sources})
    math(EXPR checked "${checked} + 1")
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    get_filename_component(folder ${name} DIRECTORY)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z]+)/.*" "\\1" target "${line}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if((target IN_LIST layers AND NOT target IN_LIST uses_${layer}) OR header IN_LIST refused_${layer}
         OR header IN_LIST refused_${folder})
        string(STRIP "${line}" line)
        list(APPEND bad "${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "includes against the layer order:\n  ${text}")
endif()
message(STATUS "${checked} sources follow the layer order")
