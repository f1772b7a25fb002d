# The Windows installer: `cmake --build build-windows --target kvr7_installer` makes
# build-windows/kvr7-VERSION-setup.exe with Debian's makensis (package nsis) from an install of
# the build into build-windows/installer-stage (packaging/windows/kvr7.nsi says what it does).
# The text on finding the COM port is installed beside README.md, and kvr7.exe in bin\ beside
# kvr7c.exe and kvr7sim.exe, in the zip too.
set(kvr7_port_text ${CMAKE_BINARY_DIR}/packaging/SERIAL-PORT.txt)
# Windows' own line ends, so that Notepad and the installer's page show the lines as lines.
configure_file(${CMAKE_CURRENT_LIST_DIR}/SERIAL-PORT.txt ${kvr7_port_text} @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${kvr7_port_text} DESTINATION .)
add_dependencies(kvr7 kvr7_data)
install(TARGETS kvr7 RUNTIME DESTINATION bin)

find_program(KVR7_MAKENSIS makensis)
if(NOT KVR7_MAKENSIS)
  message(STATUS "makensis not found (Debian package nsis): no kvr7_installer target")
  return()
endif()

set(kvr7_stage ${CMAKE_BINARY_DIR}/installer-stage)
set(kvr7_setup ${CMAKE_BINARY_DIR}/kvr7-${PROJECT_VERSION}-setup.exe)
set(kvr7_file_lists ${CMAKE_BINARY_DIR}/packaging/files.nsh ${CMAKE_BINARY_DIR}/packaging/unfiles.nsh)
add_custom_command(OUTPUT ${kvr7_setup}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${kvr7_stage}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${kvr7_stage} --strip
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${kvr7_stage} -DFILES=${CMAKE_BINARY_DIR}/packaging/files.nsh
          -DUNFILES=${CMAKE_BINARY_DIR}/packaging/unfiles.nsh
          -P ${CMAKE_CURRENT_LIST_DIR}/installer_files.cmake
  COMMAND ${KVR7_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
          -DFILES=${CMAKE_BINARY_DIR}/packaging/files.nsh
          -DUNFILES=${CMAKE_BINARY_DIR}/packaging/unfiles.nsh -DPORTTEXT=${kvr7_port_text}
          -DOUTFILE=${kvr7_setup} ${CMAKE_CURRENT_LIST_DIR}/kvr7.nsi
  DEPENDS kvr7c kvr7 kvr7sim ${CMAKE_CURRENT_LIST_DIR}/kvr7.nsi
          ${CMAKE_CURRENT_LIST_DIR}/installer_files.cmake ${kvr7_port_text}
  BYPRODUCTS ${kvr7_file_lists}
  COMMENT "Making the installer kvr7-${PROJECT_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(kvr7_installer DEPENDS ${kvr7_setup})
