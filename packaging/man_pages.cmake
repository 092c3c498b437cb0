# Run by cmake --install: writes each manual page of ORBELLE_MAN_PAGES into ORBELLE_MANDIR under
# the prefix, with the package's paths of the sample picture and the bundle (/usr/share/orbelle,
# /usr/lib/orbelle) replaced by this install's ORBELLE_DATADIR and ORBELLE_LIBDIR. The pages stay
# uncompressed: man reads them either way, and a package compresses what it ships.
# A relative prefix is taken from where cmake --install runs, as cmake --install takes it.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
foreach(dir ORBELLE_MANDIR ORBELLE_DATADIR ORBELLE_LIBDIR)
  cmake_path(ABSOLUTE_PATH ${dir} BASE_DIRECTORY "${prefix}" NORMALIZE)
endforeach()
foreach(dir ORBELLE_DATADIR ORBELLE_LIBDIR)
  # A hyphen in a path is \-, which man shows as the ASCII one.
  string(REPLACE "-" "\\-" ${dir} "${${dir}}")
endforeach()
foreach(page IN LISTS ORBELLE_MAN_PAGES)
  file(READ "${page}" text)
  string(REPLACE "/usr/share/orbelle" "${ORBELLE_DATADIR}" text "${text}")
  string(REPLACE "/usr/lib/orbelle" "${ORBELLE_LIBDIR}" text "${text}")
  cmake_path(GET page FILENAME name)
  set(installed "${ORBELLE_MANDIR}/${name}")
  message(STATUS "Installing: $ENV{DESTDIR}${installed}")
  file(WRITE "$ENV{DESTDIR}${installed}" "${text}")
  # As install(FILES) would leave it, whatever the umask.
  file(CHMOD "$ENV{DESTDIR}${installed}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
endforeach()
