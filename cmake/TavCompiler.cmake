# Compiler settings shared by every target of the project.
#
# Several rules of the system are exact in single or double precision, so no
# contraction into fused multiply-adds, no fast-math and no host-specific
# instruction sets.
add_library(tav_build_flags INTERFACE)
target_compile_options(tav_build_flags INTERFACE
  -Wall -Wextra -ffp-contract=off -fno-fast-math)

if(TAV_SANITIZE)
  target_compile_options(tav_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tav_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(TAV_TSAN)
  target_compile_options(tav_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tav_build_flags INTERFACE -fsanitize=thread)
endif()

find_program(TAV_CCACHE ccache)
if(TAV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TAV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TAV_CCACHE})
endif()

# tav_add_library(<name> <alias> SOURCES ... [LIBS ...])
# One static library per subsystem; the repository root is the include root,
# so code writes #include <media/tav_globalmediacache.h>.
function(tav_add_library name alias)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A subsystem whose first file is still to come.
    set(ARG_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${ARG_SOURCES} "")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC tav_build_flags ${ARG_LIBS})
endfunction()
