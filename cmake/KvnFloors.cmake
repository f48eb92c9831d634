# The floors: one library per folder, each linking only the floors below it.
# A floor's headers are reached by folder ("platform/log.h") through an
# include root of its own that holds that one folder, so a unit sees only the
# folders of the libraries it links, and an include that runs up to a higher
# floor does not build.

# kvn_floor_include_root(<var> <folder>): the include root that holds <folder>
# alone, under its last name: "tools/kvnpack/pe" is included as "pe/...".
function(kvn_floor_include_root out folder)
  get_filename_component(name "${folder}" NAME)
  set(root "${CMAKE_BINARY_DIR}/floors/${folder}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${name}" SYMBOLIC)
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# kvn_floor(<target> <folder>): <target> is the library of <folder> and hands
# its headers on to whoever links it.
function(kvn_floor target folder)
  kvn_floor_include_root(root ${folder})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
