# The build lays out resources/ beside the programs, as an installation has it:
# the repository's resources plus the font taken from Debian's fonts-dejavu-core.
set(TAV_FONT_SOURCE /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
if(NOT EXISTS ${TAV_FONT_SOURCE})
  message(FATAL_ERROR "DejaVu Sans Bold is missing: run scripts/setup")
endif()
file(GLOB_RECURSE TAV_RESOURCE_FILES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/resources/*)
set(TAV_RESOURCES_STAMP ${CMAKE_BINARY_DIR}/resources.stamp)
add_custom_command(
  OUTPUT ${TAV_RESOURCES_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAV_RESOURCES_OUT}/skin/font
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources ${TAV_RESOURCES_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${TAV_FONT_SOURCE} ${TAV_RESOURCES_OUT}/skin/font/DejaVuSans-Bold.ttf
  COMMAND ${CMAKE_COMMAND} -E touch ${TAV_RESOURCES_STAMP}
  DEPENDS ${TAV_RESOURCE_FILES} ${TAV_FONT_SOURCE}
  COMMENT "Laying out resources")
add_custom_target(tav_resources ALL DEPENDS ${TAV_RESOURCES_STAMP})

# Effect packs: each folder of resources/effect-sources (its "effects/" and
# "textures/") becomes one ZIP archive <name>.fxpack in the effects folder.
file(GLOB TAV_EFFECT_SOURCE_DIRS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/resources/effect-sources/*)
set(TAV_EFFECT_PACKS)
foreach(dir ${TAV_EFFECT_SOURCE_DIRS})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(pack ${dir} NAME)
  file(GLOB_RECURSE pack_files CONFIGURE_DEPENDS ${dir}/*)
  set(members effects)
  if(IS_DIRECTORY ${dir}/textures)
    list(APPEND members textures)
  endif()
  set(out ${TAV_RESOURCES_OUT}/effects/${pack}.fxpack)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TAV_RESOURCES_OUT}/effects
    COMMAND ${CMAKE_COMMAND} -E tar cf ${out} --format=zip ${members}
    WORKING_DIRECTORY ${dir}
    DEPENDS ${pack_files}
    COMMENT "Effect pack ${pack}")
  list(APPEND TAV_EFFECT_PACKS ${out})
endforeach()
add_custom_target(tav_effect_packs ALL DEPENDS ${TAV_EFFECT_PACKS})
add_dependencies(tav_resources tav_effect_packs)
