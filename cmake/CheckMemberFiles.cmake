cmake_policy(SET CMP0057 NEW)
# Fails when a member body of a class stands in a source that is not one of the class's own. A
# source X.cpp is the class's own when it declares the class itself, when its header X.h beside
# it declares the class, or when it stands in the folder of the header that declares the class
# and that header names it (by its path from the source folder, "engine/dialogs/Navigation.cpp",
# or by its file name). A part of a class in another folder needs an owner or a header of its
# own; the parts of Installer below are the ones still waiting for theirs, and the list only
# shrinks. A member body is a line that starts with the definition of `Class::member(`. Run
# with -DSOURCE_DIR=...
set(layers foundation engine windows console gui app)
set(waiting_parts
  "Installer engine/commandline/CommandLineOverrides.cpp"
  "Installer engine/description/ColourTheme.cpp"
  "Installer engine/files/RunProgramExParams.cpp"
  "Installer engine/payload/EmbeddedInstallations.cpp"
  "Installer engine/procedures/InstallerInit.cpp"
  "Installer engine/procedures/UninstallationSetup.cpp")
set(all_files "")
foreach(layer ${layers})
  file(GLOB_RECURSE found LIST_DIRECTORIES false ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  list(APPEND all_files ${found})
endforeach()
if(NOT all_files)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()

# Which files declare each class.
set(classes "")
foreach(path ${all_files})
  file(STRINGS ${path} lines REGEX "^[ \t]*(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*([ \t]+final)?[ \t]*(:[^:]|{|$)")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*(class|struct)[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\2" class "${line}")
    if(NOT class IN_LIST classes)
      list(APPEND classes ${class})
    endif()
    list(APPEND declared_by_${class} ${path})
  endforeach()
endforeach()

set(bad "")
set(checked 0)
foreach(path ${all_files})
  if(NOT path MATCHES "\\.cpp$")
    continue()
  endif()
  file(STRINGS ${path} lines REGEX "^[A-Za-z_][^=;(]*[A-Za-z0-9_]::~?[A-Za-z_][A-Za-z0-9_]*[ \t]*\\(")
  file(RELATIVE_PATH name ${SOURCE_DIR} ${path})
  get_filename_component(folder ${path} DIRECTORY)
  get_filename_component(file_name ${path} NAME)
  string(REGEX REPLACE "\\.cpp$" ".h" own_header ${path})
  foreach(line ${lines})
    # A line that holds ';' comes in parts; only a part that starts a definition counts.
    if(NOT line MATCHES "^[A-Za-z_][^=(]*[A-Za-z0-9_]::~?[A-Za-z_][A-Za-z0-9_]*[ \t]*\\("
       OR line MATCHES "^(return|using|namespace|static_assert)[^A-Za-z0-9_]")
      continue()
    endif()
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)::~?[A-Za-z_][A-Za-z0-9_]*[ \t]*\\(" member "${line}")
    string(REGEX REPLACE "[ \t]*\\($" "" member "${member}")
    string(REGEX REPLACE "::.*" "" class "${member}")
    if(NOT class IN_LIST classes)
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    set(owners ${declared_by_${class}})
    if(path IN_LIST owners OR own_header IN_LIST owners)
      continue()
    endif()
    set(named FALSE)
    if("${class} ${name}" IN_LIST waiting_parts)
      set(named TRUE)
    endif()
    foreach(header ${owners})
      get_filename_component(header_folder ${header} DIRECTORY)
      if(NOT header_folder STREQUAL folder)
        continue()
      endif()
      file(READ ${header} text)
      string(FIND "${text}" "${name}" at)
      if(NOT at EQUAL -1 OR text MATCHES "[^A-Za-z0-9_/.]${file_name}")
        set(named TRUE)
      endif()
    endforeach()
    if(NOT named)
      list(APPEND bad "${name}: ${member}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "member bodies outside their class's own sources:\n  ${text}")
endif()
message(STATUS "${checked} member bodies stand in their class's own sources")
