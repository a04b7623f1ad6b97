# Installation folders, after the GNU conventions, and the rule for display
# modules. Included before the sources, so that they can install their modules.
include(GNUInstallDirs)

set(CONVOLVER_DATA_DIR ${CMAKE_INSTALL_DATADIR}/convolver)

# Bash completion goes where bash-completion looks for it (its pkg-config
# completionsdir), taken relative to bash-completion's own prefix so that an
# install into another prefix puts it under that one; without bash-completion,
# in its usual place.
set(CONVOLVER_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_get_variable(completions_dir bash-completion completionsdir)
  pkg_get_variable(completions_prefix bash-completion prefix)
  string(LENGTH "${completions_prefix}/" prefix_length)
  string(SUBSTRING "${completions_dir}" 0 ${prefix_length} completions_start)
  if(completions_prefix AND completions_start STREQUAL "${completions_prefix}/")
    string(SUBSTRING "${completions_dir}" ${prefix_length} -1 CONVOLVER_COMPLETIONS_DIR)
  elseif(completions_dir)
    set(CONVOLVER_COMPLETIONS_DIR ${completions_dir})
  endif()
endif()

# Display modules, the executables that show a program's Screen, are helper
# programs: they live in the folder for programs that only other programs run,
# in a folder of their own (/usr/libexec/convolver/ in the Debian packages).
# CONVOLVER_MODULE_DIR is the one name of that folder: the install rule below,
# the programs' lookup, the installed README and the package test all take it
# from here. CONVOLVER_MODULE_DIR_FROM_BIN is the same folder as seen from the
# installed programs (../libexec/convolver), where a program looks for its
# modules, relative to its own real location. Each module is installed by
#   convolver_install_display_module(TARGET COMPONENT)
# in its own component, which debian/ packages on its own: that package
# depends on the module's display libraries, and `convolver` only recommends
# it, so that a headless install needs none of them.
set(CONVOLVER_MODULE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/convolver)
set(CONVOLVER_FULL_MODULE_DIR ${CMAKE_INSTALL_FULL_LIBEXECDIR}/convolver)
file(RELATIVE_PATH CONVOLVER_MODULE_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CONVOLVER_FULL_MODULE_DIR})

# The build folder holds the programs and the modules side by side. Only a
# build configured for it looks for modules there, and then only while the
# program runs from that very folder: an installed or copied program never
# runs what lies beside it. On by default, for the build tree; the Debian
# packages are built with it off.
option(CONVOLVER_MODULES_IN_BUILD_FOLDER "The programs in the build folder use the modules built beside them" ON)

function(convolver_install_display_module target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CONVOLVER_MODULE_DIR} COMPONENT ${component})
endfunction()
