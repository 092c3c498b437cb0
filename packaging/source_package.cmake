# Run by cpack once it has written the source package, CPACK_PACKAGE_FILES: the archive of
# source_archive.sh replaces it.
execute_process(COMMAND ${CPACK_ORBELLE_SOURCE_DIR}/packaging/source_archive.sh ${CPACK_ORBELLE_SOURCE_DIR}
                        ${CPACK_PACKAGE_FILES} COMMAND_ERROR_IS_FATAL ANY)
