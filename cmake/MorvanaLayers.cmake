# morvana_layer(<target> <folder>)
#
# Makes src/<folder> the only folder <target> shows to those who link it. The include path it
# passes on is a folder of its own in the build tree, holding one link: <folder> → src/<folder>.
# A library so sees its own folder and the folders of the libraries it links, nothing else: an
# #include "<folder>/…" of a layer above it (one it does not link) fails to compile.
function(morvana_layer target folder)
  set(view ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${view})
  if(NOT IS_SYMLINK ${view}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${view})
endfunction()

# morvana_check_layers(<folder>...)
#
# The folders of src/ from the lowest layer to the highest. Fails the configuration when a
# library links one of a layer above its own, which would open that layer's headers to it.
function(morvana_check_layers)
  set(below "")
  foreach(layer ${ARGN})
    get_target_property(links morvana_${layer} LINK_LIBRARIES)
    foreach(lib ${links})
      if(lib MATCHES "^morvana_(.+)$" AND CMAKE_MATCH_1 IN_LIST ARGN AND NOT CMAKE_MATCH_1 IN_LIST below)
        message(FATAL_ERROR "morvana_${layer} links ${lib}, a layer above its own")
      endif()
    endforeach()
    list(APPEND below ${layer})
  endforeach()
endfunction()
