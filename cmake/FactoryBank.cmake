# The factory presets are source files under resources/presets. They are zipped while the
# project is configured (the resource compiler needs the archive to exist then), and any change
# to a preset file re-runs that step.
set(TV16_PRESET_DIR ${CMAKE_CURRENT_SOURCE_DIR}/resources/presets)
file(GLOB_RECURSE TV16_PRESET_FILES CONFIGURE_DEPENDS ${TV16_PRESET_DIR}/*.tv16preset)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TV16_PRESET_FILES})
set(TV16_PRESETS_ZIP ${CMAKE_CURRENT_BINARY_DIR}/presets/presets.zip)

set(tv16_preset_entries)
foreach(file IN LISTS TV16_PRESET_FILES)
    file(RELATIVE_PATH rel ${TV16_PRESET_DIR} ${file})
    list(APPEND tv16_preset_entries ${rel})
endforeach()
list(SORT tv16_preset_entries)

file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/presets)
file(REMOVE ${TV16_PRESETS_ZIP})
execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${TV16_PRESETS_ZIP} --format=zip --mtime=2026-01-01 -- ${tv16_preset_entries}
    WORKING_DIRECTORY ${TV16_PRESET_DIR}
    RESULT_VARIABLE tv16_zip_result)
if(NOT tv16_zip_result EQUAL 0)
    message(FATAL_ERROR "Could not zip the factory presets")
endif()
