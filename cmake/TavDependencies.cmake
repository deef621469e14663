# Every outside library is found here once and offered as an imported target
# named tav::<name>, so subsystems link by name and never repeat a lookup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)

set(wxWidgets_CONFIG_OPTIONS --toolkit=gtk3)
find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl core base net)
add_library(tav_wx INTERFACE)
add_library(tav::wx ALIAS tav_wx)
target_include_directories(tav_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(tav_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(tav_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(tav_wx INTERFACE ${wxWidgets_LIBRARIES})

macro(tav_pkg target)
  pkg_check_modules(${target} REQUIRED IMPORTED_TARGET ${ARGN})
  add_library(tav::${target} ALIAS PkgConfig::${target})
endmacro()
tav_pkg(ffmpeg libavformat libavcodec libavutil libswscale libswresample)
tav_pkg(mozjs mozjs-102)
tav_pkg(glew glew)
tav_pkg(muparser muparser)
tav_pkg(soundtouch soundtouch)
tav_pkg(sodium libsodium)
tav_pkg(portaudio portaudio-2.0)
# Capture devices (with libv4l2's format conversions) and compressed SWF files.
tav_pkg(v4l2 libv4l2)
tav_pkg(zlib zlib)

add_library(tav_gl INTERFACE)
add_library(tav::gl ALIAS tav_gl)
target_link_libraries(tav_gl INTERFACE PkgConfig::glew OpenGL::GL OpenGL::GLX)
# Xlib itself and the screen-saver extension (kiosk mode holds the saver off).
tav_pkg(x11 x11 xscrnsaver)
target_link_libraries(tav_gl INTERFACE PkgConfig::x11)

# Libraries that ship no pkg-config file.
macro(tav_plain target header library)
  find_path(${target}_INCLUDE ${header} PATH_SUFFIXES ${ARGN} REQUIRED)
  find_library(${target}_LIBRARY ${library} REQUIRED)
  add_library(tav_${target} INTERFACE)
  add_library(tav::${target} ALIAS tav_${target})
  target_include_directories(tav_${target} SYSTEM INTERFACE ${${target}_INCLUDE})
  target_link_libraries(tav_${target} INTERFACE ${${target}_LIBRARY})
endmacro()
tav_plain(tinyxml tinyxml.h tinyxml)
target_compile_definitions(tav_tinyxml INTERFACE TIXML_USE_STL)
tav_pkg(lzf liblzf)
tav_plain(freeimage FreeImage.h freeimage)
tav_plain(portmidi portmidi.h portmidi)
# oscpack is included by its full path, <oscpack/osc/...> as Debian installs
# it, so its "osc" folder can never be taken for the project's osc/ (which
# code includes as <osc/...>).
tav_plain(oscpack oscpack/osc/OscTypes.h oscpack)
tav_plain(lib3ds lib3ds/file.h 3ds)
tav_plain(squish squish.h squish)

tav_pkg(stb stb)
find_package(glm REQUIRED)
add_library(tav::glm ALIAS glm::glm)
