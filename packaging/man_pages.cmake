# Run by cmake --install: writes each manual page of ORBELLE_MAN_PAGES into ORBELLE_MAN_OUTPUT,
# gzipped, with the package's paths of the sample picture and the bundle (/usr/share/orbelle,
# /usr/lib/orbelle) replaced by this install's ORBELLE_DATADIR and ORBELLE_LIBDIR.
# A relative prefix is taken from where cmake --install runs, as cmake --install takes it.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
foreach(dir ORBELLE_DATADIR ORBELLE_LIBDIR)
  cmake_path(ABSOLUTE_PATH ${dir} BASE_DIRECTORY "${prefix}" NORMALIZE)
  # A hyphen in a path is \-, which man shows as the ASCII one.
  string(REPLACE "-" "\\-" ${dir} "${${dir}}")
endforeach()
file(MAKE_DIRECTORY "${ORBELLE_MAN_OUTPUT}")
foreach(page IN LISTS ORBELLE_MAN_PAGES)
  file(READ "${page}" text)
  string(REPLACE "/usr/share/orbelle" "${ORBELLE_DATADIR}" text "${text}")
  string(REPLACE "/usr/lib/orbelle" "${ORBELLE_LIBDIR}" text "${text}")
  cmake_path(GET page FILENAME name)
  file(WRITE "${ORBELLE_MAN_OUTPUT}/${name}" "${text}")
  execute_process(COMMAND gzip -9nf "${ORBELLE_MAN_OUTPUT}/${name}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
