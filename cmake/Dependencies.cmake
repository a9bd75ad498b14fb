# Dependencies: zlib from Debian's mingw package; libpng, libjpeg-turbo, expat and wxWidgets
# from the cache that scripts/bootstrap.sh fills.
set(QUIRN_DEPS_CACHE "$ENV{HOME}/.cache/quirn-installer-deps" CACHE PATH "Dependency cache of scripts/bootstrap.sh")
if(DEFINED ENV{QUIRN_DEPS_CACHE})
  set(QUIRN_DEPS_CACHE "$ENV{QUIRN_DEPS_CACHE}" CACHE PATH "" FORCE)
endif()
set(QUIRN_DEPS_PREFIX ${QUIRN_DEPS_CACHE}/mingw)

find_library(ZLIB_STATIC NAMES libz.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
add_library(deps_zlib INTERFACE)
target_link_libraries(deps_zlib INTERFACE ${ZLIB_STATIC})
target_include_directories(deps_zlib INTERFACE /usr/x86_64-w64-mingw32/include)

find_program(WX_CONFIG wx-config PATHS ${QUIRN_DEPS_PREFIX}/bin NO_DEFAULT_PATH REQUIRED)
# A toolkit rebuilt with other options installs a new wx-config: the project is configured again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WX_CONFIG})
set(WX_LIBS_WANTED richtext html xml adv core base)
execute_process(COMMAND ${WX_CONFIG} --prefix=${QUIRN_DEPS_PREFIX} --static=yes --cxxflags
  OUTPUT_VARIABLE wx_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "," ";" wx_libs_csv "${WX_LIBS_WANTED}")
string(REPLACE ";" "," wx_libs_csv "${WX_LIBS_WANTED}")
execute_process(COMMAND ${WX_CONFIG} --prefix=${QUIRN_DEPS_PREFIX} --static=yes --libs ${wx_libs_csv}
  OUTPUT_VARIABLE wx_libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(wx_cxxflags UNIX_COMMAND "${wx_cxxflags}")
separate_arguments(wx_libs UNIX_COMMAND "${wx_libs}")
# wx-config asks for the GUI subsystem; the installer stays a console program.
list(REMOVE_ITEM wx_libs -mwindows -Wl,--subsystem,windows)
# The toolkit's headers are system headers: their own warnings (GCC 12 reports deprecated
# constructors at their definition under -Os) are not the project's.
set(wx_includes ${wx_cxxflags})
list(FILTER wx_includes INCLUDE REGEX "^-I")
list(FILTER wx_cxxflags EXCLUDE REGEX "^-I")
list(TRANSFORM wx_includes REPLACE "^-I" "")
add_library(deps_wx INTERFACE)
target_include_directories(deps_wx SYSTEM INTERFACE ${wx_includes})
target_compile_options(deps_wx INTERFACE ${wx_cxxflags})
target_link_libraries(deps_wx INTERFACE ${wx_libs} ${ZLIB_STATIC})
