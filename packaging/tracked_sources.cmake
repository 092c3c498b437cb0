# Read by cpack: a source package takes the files git tracks, as source_archive.sh lays them out,
# not the whole source folder with its build trees and archives. Only source packages install
# directories.
if(CPACK_INSTALLED_DIRECTORIES)
  list(GET CPACK_INSTALLED_DIRECTORIES 0 source_dir)
  set(tracked ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/tracked)
  file(REMOVE_RECURSE ${tracked})
  file(MAKE_DIRECTORY ${tracked})
  execute_process(COMMAND ${source_dir}/packaging/source_archive.sh ${source_dir} ${tracked}/tracked.tar.gz
                  COMMAND_ERROR_IS_FATAL ANY)
  file(ARCHIVE_EXTRACT INPUT ${tracked}/tracked.tar.gz DESTINATION ${tracked})
  set(CPACK_INSTALLED_DIRECTORIES "${tracked}/tracked;/")
endif()
