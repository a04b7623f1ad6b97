# The Debian package, built by CPack (`make package`). Each install component
# is a package of its own: `convolver` holds the programs, the picture
# commands, kernels, samples, manual pages and documents; display modules come
# as separate packages that `convolver` only recommends (see
# ConvolverInstall.cmake). The shared-library dependencies are found by
# dpkg-shlibdeps; the picture commands need netpbm, and `file`, by which
# netpbm's anytopnm tells the kinds of picture apart.
#
# Include this after all the sources, so that every display module is known.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME convolver)
set(CPACK_PACKAGE_VENDOR "The convolver developers")
set(CPACK_PACKAGE_CONTACT "The convolver developers <dev@convolver.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3 x 3 convolution of 320 x 200 gray-level PCX pictures")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "floatmix and fixedmix apply a 3 x 3 area process with nine weights from a\n"
  "text kernel file to a 320 x 200, 256-colour gray-level PCX picture, show the\n"
  "picture and the result, and save the result as a PCX file. floatmix computes\n"
  "in single-precision floating point, fixedmix in 16-bit integers. mixcheck\n"
  "explains what a kernel does; topcx and frompcx turn everyday pictures into\n"
  "such PCX files and results back into PNG files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

get_property(module_components GLOBAL PROPERTY CONVOLVER_MODULE_COMPONENTS)
set(recommended_packages)
foreach(component IN LISTS module_components)
  string(TOUPPER ${component} upper)
  get_property(package GLOBAL PROPERTY CONVOLVER_MODULE_PACKAGE_${component})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "convolver (= ${PROJECT_VERSION})")
  list(APPEND recommended_packages ${package})
endforeach()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs ${module_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME convolver)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "netpbm, file")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
string(REPLACE ";" ", " CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "${recommended_packages}")

include(CPack)
