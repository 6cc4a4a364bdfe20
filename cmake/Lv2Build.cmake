# The LV2 build of the instrument (FORMATS LV2 in the plug-in target).

# Debian's framework warns in every plug-in source where JuceLV2Defines.h is not included and
# would fall back to the product name as the URI there; define the project's URI everywhere.
get_target_property(TV16_LV2_URI Torval16 JUCE_LV2URI)
target_compile_definitions(Torval16 PUBLIC "JucePlugin_LV2URI=\"${TV16_LV2_URI}\"")

# The turtle files are written at build time by JUCE's helper, which loads the plug-in; the
# helper gets a fresh home of its own (see tools/lv2helper/PrivateHome.cpp).
if(TARGET juce_lv2_helper)
    target_sources(juce_lv2_helper PRIVATE ${PROJECT_SOURCE_DIR}/tools/lv2helper/PrivateHome.cpp)
    target_link_libraries(juce_lv2_helper PRIVATE tv16_private_home)
endif()

# JUCE 7.0.5 writes discrete parameters' scale points in normalised units against a range in
# plain units; put them into plain units after the helper has written the description.
add_executable(tv16_lv2_scale_points ${PROJECT_SOURCE_DIR}/tools/lv2helper/ScalePoints.cpp)
target_compile_options(tv16_lv2_scale_points PRIVATE ${TV16_WARNINGS})
add_dependencies(Torval16_LV2 tv16_lv2_scale_points)
add_custom_command(TARGET Torval16_LV2 POST_BUILD
    COMMAND tv16_lv2_scale_points "$<TARGET_FILE_DIR:Torval16_LV2>/dsp.ttl"
    VERBATIM)
