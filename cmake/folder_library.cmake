# Leaves out of the list of sources in var the files of the other operating system: a posix/ folder
# or a *_posix.cpp on Windows, a windows/ folder or a *_windows.cpp elsewhere.
function(kvr7_keep_own_os_sources var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "(/posix/|_posix\\.cpp$)")
  else()
    list(FILTER ${var} EXCLUDE REGEX "(/windows/|_windows\\.cpp$)")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# One library per folder: every .cpp below the folder (of this operating system), linked to the
# folders it may use.
function(kvr7_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SYSTEM_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  kvr7_keep_own_os_sources(sources)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM_LIBS})
endfunction()

# The include path every folder sees: the repository's top-level folders, platform/ left out.
# platform/'s rooms come into sight only through the libraries that link them
# (kvr7_platform_room), so a file that includes a room it does not link fails to compile.
function(kvr7_stage_top_folders)
  set(staging ${CMAKE_BINARY_DIR}/include_stage/top)
  file(MAKE_DIRECTORY ${staging})
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/*)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${entry} AND NOT entry STREQUAL "platform"
       AND NOT entry MATCHES "^(\\.|build)")
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${entry} ${staging}/${entry} SYMBOLIC)
    endif()
  endforeach()
  include_directories(${staging})
  set(KVR7_TOP_STAGE ${staging} PARENT_SCOPE)
endfunction()

# One room of platform/ (platform/ROOM/, sources in its sub-folders too) as the library
# kvr7_platform_ROOM, linked to the rooms it may use.  Its headers are seen as "platform/ROOM/..."
# by itself and by whatever links it, and by nothing else.
function(kvr7_platform_room room)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SYSTEM_LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${room})
  set(staging ${CMAKE_BINARY_DIR}/include_stage/platform_${room})
  file(MAKE_DIRECTORY ${staging}/platform)
  file(CREATE_LINK ${dir} ${staging}/platform/${room} SYMBOLIC)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  kvr7_keep_own_os_sources(sources)
  set(name kvr7_platform_${room})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${staging})
    set(deps)
    foreach(dep ${ARG_DEPENDS})
      list(APPEND deps kvr7_platform_${dep})
    endforeach()
    target_link_libraries(${name} PUBLIC ${deps} ${ARG_SYSTEM_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${staging})
  endif()
endfunction()
