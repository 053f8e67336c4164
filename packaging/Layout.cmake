# Where things go below the install prefix. Included before the targets, so that a program can be
# given its way from its own folder to the plug-ins folder as a relative path.
include(GNUInstallDirs)

# The plug-ins folder relative to the prefix, and as seen from the programs' folder
# ("../lib/sealbatch/plugins"). The window looks for its plug-ins there, relative to its own
# location, so that an installed tree works wherever it lies.
set(SEALBATCH_INSTALL_PLUGINDIR "lib/sealbatch/plugins")
file(RELATIVE_PATH SEALBATCH_PLUGINS_FROM_BINDIR "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${SEALBATCH_INSTALL_PLUGINDIR}")
set(SEALBATCH_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/sealbatch")
