# orbelle_sources_of(VAR TARGET...): the sources of the targets, each as a full path, for the builds
# that compile them again as a unit of their own (the Mac's one-unit object, the fuzzer's loader).
function(orbelle_sources_of var)
  set(all)
  foreach(target ${ARGN})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    list(TRANSFORM sources PREPEND ${dir}/ REGEX "^[^/]")
    list(APPEND all ${sources})
  endforeach()
  set(${var} ${all} PARENT_SCOPE)
endfunction()
