# Where the programs and their files go, in an install and in the build tree alike:
#   bin/              kvr7c, kvr7, kvr7sim (kvr7c.exe and kvr7sim.exe on Windows)
#   share/kvr7/       KVR7.DEV, KVR7.HLP, the sample image and the demo response file; kvr7
#                     finds it as ../share/kvr7 from the directory of the running program
#   share/man/man1/   kvr7c.1, kvr7.1, kvr7sim.1 (gzip-compressed, as Debian keeps them)
#   share/doc/kvr7/   README.md, the udev rule example for USB-serial adapters, the copyright
#                     file and the change log (changelog.gz)
#   share/lintian/overrides/kvr7   what Debian's package checker is told to accept, with why
#   share/bash-completion/completions/
#                     kvr7c, kvr7 and kvr7sim: the one completion file under each name, as
#                     bash-completion loads a command's completion by the command's name
# The build tree copies the data files to build/share/kvr7, so that build/bin/kvr7 finds them
# the way an installed one does; no path into the source tree is compiled in.  The directories
# are fixed (not GNUInstallDirs' variables) because the program finds its data by this layout.
# On Windows bin\ and share\kvr7\ are laid out the same way, with README.md, LICENSE.txt and
# COPYRIGHT.txt beside them; there are no manual pages, completions or Debian files there, and
# the package is a zip (cmake/windows_package.cmake).

set(KVR7_DATA_FILES data/KVR7.DEV data/KVR7.HLP data/sample.hex data/demo.rsp)
set(KVR7_MAN_PAGES kvr7c.1 kvr7.1 kvr7sim.1)

set(staged_data)
foreach(file ${KVR7_DATA_FILES})
  get_filename_component(name ${file} NAME)
  set(staged ${CMAKE_BINARY_DIR}/share/kvr7/${name})
  add_custom_command(OUTPUT ${staged}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/${file} ${staged}
    DEPENDS ${CMAKE_SOURCE_DIR}/${file}
    COMMENT "Laying out share/kvr7/${name} in the build tree")
  list(APPEND staged_data ${staged})
endforeach()
add_custom_target(kvr7_data ALL DEPENDS ${staged_data})

if(WIN32)
  foreach(program kvr7c kvr7sim)
    add_dependencies(${program} kvr7_data)
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endforeach()
  install(FILES ${staged_data} DESTINATION share/kvr7)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES packaging/copyright DESTINATION . RENAME COPYRIGHT.txt)
  include(cmake/windows_package.cmake)
  return()
endif()

find_program(KVR7_GZIP gzip REQUIRED)
set(compressed_pages)
foreach(page ${KVR7_MAN_PAGES})
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${KVR7_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/man/${page} > ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(kvr7_man ALL DEPENDS ${compressed_pages})

# The package's change log, compressed as Debian keeps it.  Its newest entry must name the
# project's version, so that the package and its change log never disagree.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^kvr7 \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_head}\", "
                      "not with an entry for kvr7 ${PROJECT_VERSION}")
endif()
set(compressed_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${compressed_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${KVR7_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${compressed_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the change log")
add_custom_target(kvr7_changelog ALL DEPENDS ${compressed_changelog})

# Building a program alone (the main job) lays out what it needs beside it as well.
foreach(program kvr7c kvr7 kvr7sim)
  if(TARGET ${program})
    add_dependencies(${program} kvr7_data kvr7_man kvr7_changelog)
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
install(FILES ${staged_data} DESTINATION share/kvr7)
install(FILES ${compressed_pages} DESTINATION share/man/man1)
install(FILES README.md packaging/60-kvr7.rules.example packaging/copyright
        DESTINATION share/doc/kvr7)
install(FILES ${compressed_changelog} DESTINATION share/doc/kvr7)
install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME kvr7)
foreach(program kvr7c kvr7 kvr7sim)
  install(FILES completions/kvr7c.bash DESTINATION share/bash-completion/completions
          RENAME ${program})
endforeach()

# The Debian package: cpack -G DEB in a release build.  Its dependencies come from the shared
# libraries the programs link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvr7)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "controller software for the Kavrin-7 device programmer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kvr7c is the command-line controller (prompt, commands as arguments,\n"
    "response files, exit status), kvr7 the full-screen, menu-driven controller\n"
    "for a terminal, and kvr7sim a simulator of the programmer on a\n"
    "pseudo-terminal or a TCP port.  They drive the programmer over an RS-232\n"
    "line, a USB-serial adapter or a network serial server.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
# The maintainer's address; a packager sets KVR7_MAINTAINER to their own.
set(KVR7_MAINTAINER "kvr7 tools developers <kvr7-tools@kvr7-tools.example>"
    CACHE STRING "Maintainer of the Debian package: name <address>")
set(CPACK_PACKAGE_CONTACT "${KVR7_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
