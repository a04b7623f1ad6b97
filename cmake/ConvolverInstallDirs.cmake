# Installation folders, after the GNU conventions, and the rule for display
# modules. Included before the sources, so that they can install their modules.
include(GNUInstallDirs)

set(CONVOLVER_DATA_DIR ${CMAKE_INSTALL_DATADIR}/convolver)

# Display modules, the executables that show a program's Screen, live in the
# library directory, in a folder of their own.
# CONVOLVER_MODULE_DIR_FROM_BIN is that folder as seen from the installed
# programs (../lib/convolver), for finding the modules relative to the
# executable. Each module is installed by
#   convolver_install_display_module(TARGET COMPONENT)
# in its own component, which debian/ packages on its own: that package
# depends on the module's display libraries, and `convolver` only recommends
# it, so that a headless install needs none of them.
set(CONVOLVER_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/convolver)
file(RELATIVE_PATH CONVOLVER_MODULE_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/convolver)

function(convolver_install_display_module target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CONVOLVER_MODULE_DIR} COMPONENT ${component})
endfunction()
