# Install rules and the Debian packages. Included last from the top-level CMakeLists.txt, so that
# every program and plug-in target exists when the rules are written.
#
# Layout below the prefix (/usr/local for `make install`, /usr in the packages), by package:
#   sealbatch (component cli):
#     bin/sealbatch, bin/sealbatch-samples
#     share/man/man1/sealbatch.1.gz, share/man/man1/sealbatch-samples.1.gz
#     share/bash-completion/completions/sealbatch, share/zsh/vendor-completions/_sealbatch,
#     share/fish/vendor_completions.d/sealbatch.fish
#     share/doc/sealbatch/{copyright,changelog.gz,README.md}
#   sealbatch-gui (component gui):
#     bin/sealbatch-gui, share/man/man1/sealbatch-gui.1.gz
#     lib/sealbatch/plugins/*.api and their help books (*.htb)
#     share/applications/sealbatch.desktop, share/icons/hicolor/<size>/apps/sealbatch.<ext>
#     share/doc/sealbatch-gui/{copyright,changelog.gz}
# The programs find the plug-ins folder from their own location; nothing here is compiled in.
# The folders are set in Layout.cmake.

# Debian wants 0755 directories whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Man pages and the changelog are installed gzip-compressed at the highest level, without a
# name or time stamp (-n), as Debian's tools expect.
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_dir})
set(compressed_files)
function(sealbatch_gzip source output)
    add_custom_command(OUTPUT ${output}
                       COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${source} ${output}
                       DEPENDS ${source}
                       COMMENT "Compressing ${source}" VERBATIM)
    set(compressed_files ${compressed_files} ${output} PARENT_SCOPE)
endfunction()
sealbatch_gzip(${CMAKE_SOURCE_DIR}/doc/sealbatch.1 ${packaging_dir}/sealbatch.1.gz)
sealbatch_gzip(${CMAKE_SOURCE_DIR}/doc/sealbatch-gui.1 ${packaging_dir}/sealbatch-gui.1.gz)
sealbatch_gzip(${CMAKE_SOURCE_DIR}/doc/sealbatch-samples.1 ${packaging_dir}/sealbatch-samples.1.gz)
sealbatch_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${packaging_dir}/changelog.gz)
add_custom_target(sealbatch_compressed_docs ALL DEPENDS ${compressed_files})

# The command line, with the sample documents of the README's session.
install(TARGETS sealbatch sealbatch-samples RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT cli)
install(FILES ${packaging_dir}/sealbatch.1.gz ${packaging_dir}/sealbatch-samples.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
# Completion for each shell where it looks by itself: bash-completion's completionsdir and the
# vendor folders of zsh and fish.
install(FILES packaging/completions/sealbatch.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sealbatch
        COMPONENT cli)
install(FILES packaging/completions/_sealbatch
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT cli)
install(FILES packaging/completions/sealbatch.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT cli)
install(FILES packaging/copyright ${packaging_dir}/changelog.gz README.md
        DESTINATION ${SEALBATCH_INSTALL_DOCDIR} COMPONENT cli)

# The desktop window, its plug-ins and their help books, once they are part of the build.
if(TARGET sealbatch-gui)
    install(TARGETS sealbatch-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
    install(FILES ${packaging_dir}/sealbatch-gui.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT gui)
    # Every Debian package has its own copyright file and changelog.
    install(FILES packaging/copyright ${packaging_dir}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sealbatch-gui COMPONENT gui)

    # Every plug-in module built into the plug-ins folder of the build tree (a MODULE library
    # named *.api there), whatever its target is called; modules built elsewhere, such as test
    # plug-ins, stay out. Its help book has the same base name and lies beside it.
    function(sealbatch_collect_targets directory result)
        get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        foreach(subdirectory IN LISTS subdirectories)
            sealbatch_collect_targets(${subdirectory} nested)
            list(APPEND targets ${nested})
        endforeach()
        set(${result} ${targets} PARENT_SCOPE)
    endfunction()
    sealbatch_collect_targets(${CMAKE_SOURCE_DIR} all_targets)
    foreach(candidate IN LISTS all_targets)
        get_target_property(type ${candidate} TYPE)
        get_target_property(suffix ${candidate} SUFFIX)
        get_target_property(folder ${candidate} LIBRARY_OUTPUT_DIRECTORY)
        if(type STREQUAL "MODULE_LIBRARY" AND suffix STREQUAL ".api"
           AND folder STREQUAL "${CMAKE_BINARY_DIR}/plugins")
            install(TARGETS ${candidate} LIBRARY DESTINATION ${SEALBATCH_INSTALL_PLUGINDIR}
                    COMPONENT gui)
            install(FILES "$<TARGET_FILE_DIR:${candidate}>/$<TARGET_FILE_BASE_NAME:${candidate}>.htb"
                    DESTINATION ${SEALBATCH_INSTALL_PLUGINDIR} COMPONENT gui)
        endif()
    endforeach()

    # The desktop entry and its icon, wherever the window's sources keep them.
    file(GLOB_RECURSE desktop_entries ${CMAKE_SOURCE_DIR}/src/sealbatch.desktop
         ${CMAKE_SOURCE_DIR}/host/sealbatch.desktop ${CMAKE_SOURCE_DIR}/data/sealbatch.desktop)
    install(FILES ${desktop_entries} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT gui)
    file(GLOB_RECURSE icons ${CMAKE_SOURCE_DIR}/src/sealbatch.svg ${CMAKE_SOURCE_DIR}/src/sealbatch.png
         ${CMAKE_SOURCE_DIR}/host/sealbatch.svg ${CMAKE_SOURCE_DIR}/host/sealbatch.png
         ${CMAKE_SOURCE_DIR}/data/sealbatch.svg ${CMAKE_SOURCE_DIR}/data/sealbatch.png)
    foreach(icon IN LISTS icons)
        if(icon MATCHES "\\.svg$")
            install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
                    COMPONENT gui)
        else()
            install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
                    COMPONENT gui)
        endif()
    endforeach()
endif()

# The Debian packages: `make package` (cpack) writes build/sealbatch_<version>_<arch>.deb, the
# command line, and build/sealbatch-gui_<version>_<arch>.deb, the window, which depends on the
# first. The command line's package depends on no GUI library: a server installs it alone.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sealbatch)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(SEALBATCH_PACKAGE_CONTACT "Sealbatch developers <sealbatch@quorvane.example>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")
set(CPACK_PACKAGE_CONTACT "${SEALBATCH_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A component's package depends on the packages of the components it names, at this version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Lines of the extended descriptions stay below 80 characters, as Debian's tools want.
string(CONCAT sealbatch_description_common
       "Sealbatch secures whole batches of PDF documents at once. Every document\n"
       "gets freshly generated passwords (an open password, a permissions password,\n"
       "or both) and Standard security with the chosen permissions; a secured copy\n"
       "goes to an output folder, and one record with the passwords goes to a CSV\n"
       "or XML password file. The input files are never written.\n"
       "\n")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME sealbatch)
string(CONCAT CPACK_COMPONENT_CLI_DESCRIPTION
       "secure batches of PDF documents with generated passwords\n"
       "${sealbatch_description_common}"
       "This package holds the command-line program sealbatch, with its manual\n"
       "page, completion for bash, zsh and fish, and sealbatch-samples, which\n"
       "writes sample documents to try it on. It needs no graphical desktop.")
# gpg-agent holds the secret key that reading or adding to an encrypted password file needs.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "bash-completion, gpg-agent")
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)

set(CPACK_DEBIAN_GUI_PACKAGE_NAME sealbatch-gui)
string(CONCAT CPACK_COMPONENT_GUI_DESCRIPTION
       "secure batches of PDF documents with generated passwords (desktop window)\n"
       "${sealbatch_description_common}"
       "This package holds the desktop window sealbatch-gui with its plug-in and\n"
       "help book, its desktop entry and icon. The command line is in the package\n"
       "sealbatch.")
set(CPACK_COMPONENT_GUI_DEPENDS cli)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION utils)

if(TARGET sealbatch-gui)
    set(CPACK_COMPONENTS_ALL cli gui)
else()
    set(CPACK_COMPONENTS_ALL cli)
endif()
include(CPack)
