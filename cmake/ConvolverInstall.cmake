# Where `cmake --install` (and the Debian package) puts everything, after the
# GNU conventions:
#
#   bin/                        floatmix, fixedmix, mixcheck, topcx, frompcx
#   libexec/convolver/          display modules: helper programs the programs start to show the Screen
#   share/convolver/kernels/    the kernel library, a folder for each program
#   share/convolver/samples/    the sample pictures
#   share/man/man1/             the manual page of each of the five programs
#   share/doc/convolver/        README.md, copyright
#   share/bash-completion/completions/
#                               floatmix, and fixedmix and mixcheck linked to it
#
# Everything the headless programs need is in the component `programs`, which
# becomes the package `convolver`. The folders and the rule for display modules
# are in ConvolverInstallDirs.cmake.

install(TARGETS floatmix fixedmix mixcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# The picture commands sit beside the programs in the build folder too, where
# topcx runs the built helper. Installed, it runs the one in the module folder
# of its own real place, as the programs find their modules.
set(TOPCX_HELPER "'${CMAKE_BINARY_DIR}/convolver-topcx'")
set(TOPCX_CHECK_HELPER no)
configure_file(${PROJECT_SOURCE_DIR}/scripts/topcx.in ${CMAKE_BINARY_DIR}/topcx @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/scripts/frompcx ${CMAKE_BINARY_DIR}/frompcx COPYONLY)
set(TOPCX_HELPER "\"$(dirname -- \"$(readlink -f -- \"$0\")\")/${CONVOLVER_MODULE_DIR_FROM_BIN}/convolver-topcx\"")
set(TOPCX_CHECK_HELPER yes)
configure_file(${PROJECT_SOURCE_DIR}/scripts/topcx.in ${CMAKE_BINARY_DIR}/installed/topcx @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/installed/topcx ${PROJECT_SOURCE_DIR}/scripts/frompcx
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/kernels/ DESTINATION ${CONVOLVER_DATA_DIR}/kernels COMPONENT programs
        FILES_MATCHING PATTERN "*.txt")
install(FILES ${SAMPLE_PICTURES} DESTINATION ${CONVOLVER_DATA_DIR}/samples COMPONENT programs)

# Bash completion, one file under each command's name, where bash-completion
# loads it from.
set(completion ${CMAKE_BINARY_DIR}/completion)
configure_file(${PROJECT_SOURCE_DIR}/completion/convolver.bash ${completion}/floatmix COPYONLY)
file(CREATE_LINK floatmix ${completion}/fixedmix SYMBOLIC)
file(CREATE_LINK floatmix ${completion}/mixcheck SYMBOLIC)
install(FILES ${completion}/floatmix ${completion}/fixedmix ${completion}/mixcheck
        DESTINATION ${CONVOLVER_COMPLETIONS_DIR} COMPONENT programs)

# Manual pages, in build/man/: floatmix(1) and fixedmix(1) made from their
# one source, man/program.1.in, the others copied; each compressed as Debian
# installs them (-n: no time stamp, so the same page gives the same file).
find_program(CONVOLVER_AWK NAMES awk REQUIRED)
set(CONVOLVER_MAN_PAGES)
foreach(page floatmix fixedmix mixcheck topcx frompcx)
  set(page_file ${CMAKE_BINARY_DIR}/man/${page}.1)
  set(compressed ${page_file}.gz)
  if(page STREQUAL "floatmix" OR page STREQUAL "fixedmix")
    add_custom_command(
      OUTPUT ${page_file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "\"$0\" -v program=$1 -f \"$2\" \"$3\" > \"$4\"" ${CONVOLVER_AWK} ${page}
              ${PROJECT_SOURCE_DIR}/man/make-page.awk ${PROJECT_SOURCE_DIR}/man/program.1.in ${page_file}
      DEPENDS ${PROJECT_SOURCE_DIR}/man/make-page.awk ${PROJECT_SOURCE_DIR}/man/program.1.in
      COMMENT "Making the manual page ${page}(1)"
      VERBATIM)
  else()
    add_custom_command(
      OUTPUT ${page_file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${page}.1 ${page_file}
      DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
      VERBATIM)
  endif()
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${page_file} ${compressed}
    DEPENDS ${page_file}
    COMMENT "Compressing the manual page ${page}(1)"
    VERBATIM)
  list(APPEND CONVOLVER_MAN_PAGES ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${CONVOLVER_MAN_PAGES})
install(FILES ${CONVOLVER_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

# The installed README speaks of the installed paths, not of the source tree.
set(CONVOLVER_FULL_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/convolver)
configure_file(${PROJECT_SOURCE_DIR}/doc/README.installed.md.in ${CMAKE_BINARY_DIR}/doc/README.md @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright
        COMPONENT programs)


# The Python module and its stub, in the component `python` (the package
# python3-convolver), where Debian's python3 finds modules of every version.
if(TARGET convolver_python)
  set(CONVOLVER_PYTHON_DIR lib/python3/dist-packages CACHE STRING "Folder of the Python module, under the prefix")
  install(TARGETS convolver_python LIBRARY DESTINATION ${CONVOLVER_PYTHON_DIR} COMPONENT python)
  install(FILES ${PROJECT_SOURCE_DIR}/src/python/convolver.pyi DESTINATION ${CONVOLVER_PYTHON_DIR} COMPONENT python)
endif()
