# The layering check: every #include of a project header goes to the same or
# a lower subsystem, and names a file that exists in the repository.
#
#   cmake -DTAV_SOURCE_DIR=<checkout> -P cmake/TavLayering.cmake
#
# Lowest first: platform, application services (app/), widgets, media,
# compositing, editor, keystone, playlist, io, osc, grabbers, prefs, and the
# program (app/program/) on top. The standalone encoder and the Jitter
# external stand beside them: the encoder may use platform, the application
# services and media (the DXT compressor, the movie decoder object, the
# configuration store), the external only platform (the shared-memory
# class); nothing else may include either. Tests and benchmarks of a
# subsystem have its rank, and may include the shared test support.
# Quoted includes name a file in the including file's own folder.
# Exits with an error listing every offending line.
cmake_minimum_required(VERSION 3.25)
if(NOT TAV_SOURCE_DIR)
  message(FATAL_ERROR "TAV_SOURCE_DIR is not set")
endif()

set(tav_layers platform app widgets media compositing editor keystone playlist io osc grabbers prefs program)
set(tav_project_roots ${tav_layers} standalone_encoder jitter-externs tests bench)

# The subsystem a repository path belongs to: a layer name, "encoder",
# "external", "support" (tests/support) or "" (not project code).
function(tav_subsystem_of path out)
  set(result "")
  if(path MATCHES "^(tests|bench)/support/")
    set(result support)
  elseif(path MATCHES "^(tests|bench)/([^/]+)/")
    set(result ${CMAKE_MATCH_2})
  elseif(path MATCHES "^app/program/")
    set(result program)
  elseif(path MATCHES "^([^/]+)/")
    set(result ${CMAKE_MATCH_1})
  endif()
  if(result STREQUAL "standalone_encoder")
    set(result encoder)
  elseif(result STREQUAL "jitter-externs")
    set(result external)
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(tav_rank subsystem out)
  list(FIND tav_layers ${subsystem} index)
  set(${out} ${index} PARENT_SCOPE)
endfunction()

# Whether code of `from` may include a header of `to`.
function(tav_may_include from to out)
  set(allowed FALSE)
  if(from STREQUAL to OR to STREQUAL "")
    set(allowed TRUE)
  elseif(to STREQUAL "support")
    # Only tests and benchmarks (whose subsystem is found from tests/<x>/).
    set(allowed ${TAV_FROM_TEST})
  elseif(from STREQUAL "encoder")
    if(to MATCHES "^(platform|app|media)$")
      set(allowed TRUE)
    endif()
  elseif(from STREQUAL "external")
    if(to STREQUAL "platform")
      set(allowed TRUE)
    endif()
  elseif(from STREQUAL "support")
    # Shared test support serves every suite: services and below only.
    if(to MATCHES "^(platform|app)$")
      set(allowed TRUE)
    endif()
  else()
    tav_rank(${from} from_rank)
    tav_rank(${to} to_rank)
    if(from_rank GREATER_EQUAL 0 AND to_rank GREATER_EQUAL 0 AND NOT to_rank GREATER from_rank)
      set(allowed TRUE)
    endif()
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

set(globs)
foreach(root ${tav_project_roots})
  foreach(extension c cc cpp h hpp)
    list(APPEND globs ${TAV_SOURCE_DIR}/${root}/*.${extension})
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE ${TAV_SOURCE_DIR} ${globs})

set(problems "")
set(checked 0)
foreach(file ${files})
  tav_subsystem_of(${file} from)
  set(TAV_FROM_TEST FALSE)
  if(file MATCHES "^(tests|bench)/")
    set(TAV_FROM_TEST TRUE)
  endif()
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${TAV_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(quote ${CMAKE_MATCH_1})
    set(header ${CMAKE_MATCH_2})
    if(quote STREQUAL "\"")
      set(target ${folder}/${header})
    elseif(header MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST tav_project_roots)
      set(target ${header})
    else()
      continue()  # a library header
    endif()
    math(EXPR checked "${checked} + 1")
    if(NOT EXISTS ${TAV_SOURCE_DIR}/${target})
      string(APPEND problems "  ${file}: ${line}  (no such file in the repository)\n")
      continue()
    endif()
    tav_subsystem_of(${target} to)
    tav_may_include(${from} ${to} allowed)
    if(NOT allowed)
      string(APPEND problems "  ${file}: ${line}  (${from} must not include ${to})\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that break the layering:\n${problems}")
endif()
message(STATUS "layering: ${checked} project includes checked")
