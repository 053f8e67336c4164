# Install rules and the Debian package. Included last from the top-level CMakeLists.txt, so that
# every program and plug-in target exists when the rules are written.
#
# Layout below the prefix (/usr/local for `make install`, /usr in the package):
#   bin/sealbatch, bin/sealbatch-gui
#   lib/sealbatch/plugins/*.api and their help books (*.htb)
#   share/man/man1/*.1.gz, share/bash-completion/completions/sealbatch
#   share/applications/sealbatch.desktop, share/icons/hicolor/<size>/apps/sealbatch.<ext>
#   share/doc/sealbatch/{copyright,changelog.gz,README.md}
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
sealbatch_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${packaging_dir}/changelog.gz)
add_custom_target(sealbatch_compressed_docs ALL DEPENDS ${compressed_files})

install(TARGETS sealbatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/sealbatch.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/sealbatch.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sealbatch)
install(FILES packaging/copyright ${packaging_dir}/changelog.gz README.md
        DESTINATION ${SEALBATCH_INSTALL_DOCDIR})

# The desktop window, its plug-ins and their help books, once they are part of the build.
if(TARGET sealbatch-gui)
    install(TARGETS sealbatch-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${packaging_dir}/sealbatch-gui.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
            install(TARGETS ${candidate} LIBRARY DESTINATION ${SEALBATCH_INSTALL_PLUGINDIR})
            install(FILES "$<TARGET_FILE_DIR:${candidate}>/$<TARGET_FILE_BASE_NAME:${candidate}>.htb"
                    DESTINATION ${SEALBATCH_INSTALL_PLUGINDIR})
        endif()
    endforeach()

    # The desktop entry and its icon, wherever the window's sources keep them.
    file(GLOB_RECURSE desktop_entries ${CMAKE_SOURCE_DIR}/src/sealbatch.desktop
         ${CMAKE_SOURCE_DIR}/host/sealbatch.desktop ${CMAKE_SOURCE_DIR}/data/sealbatch.desktop)
    install(FILES ${desktop_entries} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    file(GLOB_RECURSE icons ${CMAKE_SOURCE_DIR}/src/sealbatch.svg ${CMAKE_SOURCE_DIR}/src/sealbatch.png
         ${CMAKE_SOURCE_DIR}/host/sealbatch.svg ${CMAKE_SOURCE_DIR}/host/sealbatch.png
         ${CMAKE_SOURCE_DIR}/data/sealbatch.svg ${CMAKE_SOURCE_DIR}/data/sealbatch.png)
    foreach(icon IN LISTS icons)
        if(icon MATCHES "\\.svg$")
            install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
        else()
            install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
        endif()
    endforeach()
endif()

# The Debian package: `make package` (cpack) writes build/sealbatch_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sealbatch)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(SEALBATCH_PACKAGE_CONTACT "Sealbatch developers <sealbatch@quorvane.example>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")
set(CPACK_PACKAGE_CONTACT "${SEALBATCH_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "secure batches of PDF documents with generated passwords")
# Lines of the extended description stay below 80 characters, as Debian's tools want.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Sealbatch secures whole batches of PDF documents at once. Every document\n"
       "gets freshly generated passwords (an open password, a permissions password,\n"
       "or both) and Standard security with the chosen permissions; a secured copy\n"
       "goes to an output folder, and one record with the passwords goes to a CSV\n"
       "or XML password file. The input files are never written.\n"
       "\n"
       "This package holds the command-line program sealbatch and, where built, the\n"
       "desktop window sealbatch-gui with its plug-in.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
