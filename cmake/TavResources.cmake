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
