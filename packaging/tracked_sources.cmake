# Read by cpack: a source package is source_archive.sh's archive of the files git tracks, not the
# whole source folder with its build trees and archives. cpack's own archive of a folder would
# list its entries in the order the file system gives them, which differs from one checkout to
# another, and the folders at the time they were copied: cpack is given an empty folder, and
# source_archive.sh writes the package in its place (source_package.cmake). Only source packages
# install directories.
if(CPACK_INSTALLED_DIRECTORIES)
  list(GET CPACK_INSTALLED_DIRECTORIES 0 CPACK_ORBELLE_SOURCE_DIR)
  set(empty ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/empty)
  file(REMOVE_RECURSE ${empty})
  file(MAKE_DIRECTORY ${empty})
  set(CPACK_INSTALLED_DIRECTORIES "${empty};/")
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/source_package.cmake)
endif()
