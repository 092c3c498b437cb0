# The manual pages with the project's version, written into the build tree when the project is
# configured: ORBELLE_MAN_PAGES names them for cmake --install (packaging/man_pages.cmake).
set(ORBELLE_MAN_PAGES)
foreach(page orbelle.1 orbelle-host.1)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${page}.in ${PROJECT_BINARY_DIR}/docs/${page} @ONLY)
  list(APPEND ORBELLE_MAN_PAGES ${PROJECT_BINARY_DIR}/docs/${page})
endforeach()
# orbelle-bmp's page, which cli/CMakeLists.txt installs with the tool, in the tool's component.
set(ORBELLE_BMP_MAN_PAGE ${PROJECT_BINARY_DIR}/docs/orbelle-bmp.1)
configure_file(${CMAKE_CURRENT_LIST_DIR}/orbelle-bmp.1.in ${ORBELLE_BMP_MAN_PAGE} @ONLY)
