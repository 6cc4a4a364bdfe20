# Installing TORVAL-16 into a musician's DAW and desktop, and the Debian package.
#
# One build, two layouts:
#   system   (component "system", the default): under a prefix such as /usr/local or, in the
#            Debian package, /usr — lib/vst3, lib/lv2, bin, share/applications, share/icons,
#            share/doc/torval16.
#   per user (component "user", only when asked for, with the home folder as the prefix):
#            ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share/applications, ~/.local/share/icons.
# scripts/install picks the layout and keeps the manifest that --uninstall works from;
# scripts/package builds the .deb.

set(TV16_PRODUCT_NAME "TORVAL-16")
set(TV16_ARTEFACTS "$<GENEX_EVAL:$<TARGET_PROPERTY:Torval16,LIBRARY_OUTPUT_DIRECTORY>>")
set(TV16_ICON_DIR "${PROJECT_SOURCE_DIR}/resources/icons")

include(${CMAKE_CURRENT_LIST_DIR}/Lv2Build.cmake)

# Adds the install rules of one layout. Destinations are relative to the install prefix.
function(tv16_install_layout component)
    cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUDE_FROM_ALL" "VST3;LV2;BIN;DATA;DOC" "")
    set(only_when_asked)
    if(arg_EXCLUDE_FROM_ALL)
        set(only_when_asked EXCLUDE_FROM_ALL)
    endif()
    set(data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set(dir_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

    # A bundle left by an older install may hold files this one no longer has: replace it whole.
    install(CODE "
        foreach(bundle \"${arg_VST3}/${TV16_PRODUCT_NAME}.vst3\" \"${arg_LV2}/${TV16_PRODUCT_NAME}.lv2\")
            set(old \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${bundle}\")
            if(IS_DIRECTORY \"\${old}\" AND NOT IS_SYMLINK \"\${old}\")
                message(STATUS \"Replacing: \${old}\")
                file(REMOVE_RECURSE \"\${old}\")
            endif()
        endforeach()"
        COMPONENT ${component} ${only_when_asked})

    # Plug-in modules are loaded, not run: 644 like any shared library.
    install(DIRECTORY "${TV16_ARTEFACTS}/VST3/${TV16_PRODUCT_NAME}.vst3"
        DESTINATION ${arg_VST3}
        FILE_PERMISSIONS ${data_permissions}
        DIRECTORY_PERMISSIONS ${dir_permissions}
        COMPONENT ${component} ${only_when_asked})
    install(DIRECTORY "${TV16_ARTEFACTS}/LV2/${TV16_PRODUCT_NAME}.lv2"
        DESTINATION ${arg_LV2}
        FILE_PERMISSIONS ${data_permissions}
        DIRECTORY_PERMISSIONS ${dir_permissions}
        COMPONENT ${component} ${only_when_asked})

    # Stripped when asked to (the Debian package asks), like the programs below.
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            file(GLOB_RECURSE modules
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${arg_VST3}/${TV16_PRODUCT_NAME}.vst3/*.so\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${arg_LV2}/${TV16_PRODUCT_NAME}.lv2/*.so\")
            foreach(module IN LISTS modules)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${module}\" COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()"
        COMPONENT ${component} ${only_when_asked})

    install(TARGETS Torval16_Standalone
        RUNTIME DESTINATION ${arg_BIN}
        COMPONENT ${component} ${only_when_asked})
    if(TARGET torval16-render)
        install(TARGETS torval16-render
            RUNTIME DESTINATION ${arg_BIN}
            COMPONENT ${component} ${only_when_asked})
    endif()

    foreach(size 48 256)
        install(FILES "${TV16_ICON_DIR}/torval16-${size}.png"
            DESTINATION ${arg_DATA}/icons/hicolor/${size}x${size}/apps
            RENAME torval16.png
            PERMISSIONS ${data_permissions}
            COMPONENT ${component} ${only_when_asked})
    endforeach()

    # The desktop entry names the installed program by its full path, known only at install time.
    install(CODE "
        set(TV16_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/torval16.desktop.in\")
        set(TV16_DESKTOP_WORK_DIR \"${CMAKE_BINARY_DIR}/desktop-entry\")
        set(TV16_DESKTOP_BIN_DIR \"${arg_BIN}\")
        set(TV16_DESKTOP_DATA_DIR \"${arg_DATA}\")
        include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/InstallDesktopEntry.cmake\")"
        COMPONENT ${component} ${only_when_asked})

    if(arg_DOC)
        install(FILES "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/copyright"
            DESTINATION ${arg_DOC}
            PERMISSIONS ${data_permissions}
            COMPONENT ${component} ${only_when_asked})
    endif()
endfunction()

tv16_install_layout(system
    VST3 lib/vst3
    LV2 lib/lv2
    BIN bin
    DATA share
    DOC share/doc/torval16)

tv16_install_layout(user EXCLUDE_FROM_ALL
    VST3 .vst3
    LV2 .lv2
    BIN .local/bin
    DATA .local/share)

# The Debian package: the system layout under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torval16)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorle")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "six-voice chord synthesizer (VST3, LV2 and standalone)")
# The summary above is the first line; CPack indents these paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "TORVAL-16 turns single keys into chords of a chosen key and scale, shaped by
modifier keys, voiced, strummed or arpeggiated, and played by six
analogue-style voices with chorus, delay and reverb behind a pixel-art panel.

This package holds the VST3 plug-in, the LV2 plug-in, the standalone program
(ALSA audio and MIDI), the offline renderer torval16-render and a desktop
entry. The instrument sends the chords it plays to its MIDI output.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorle <dev@torval16.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# Libraries the binaries link are found by dpkg-shlibdeps; the X11 libraries are opened at run
# time by the framework's windowing code, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
# Installed with DESTDIR so that the desktop entry's program path reads /usr/bin.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# The install and package tests drive the scripts against this build.
if(TV16_BUILD_TESTS AND NOT TARGET tv16_install_tests AND EXISTS ${PROJECT_SOURCE_DIR}/tests/install/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
endif()
