# Writes the installer's lists of files (packaging/windows/kvr7.nsi) from a staging folder that
# holds an install of the build:
#   cmake -DSTAGE=folder -DFILES=files.nsh -DUNFILES=unfiles.nsh -P installer_files.cmake
# FILES puts every file of the folder into the same place under $INSTDIR; UNFILES deletes each of
# them by name and then each folder of the install, the deepest first, where it has become empty.
foreach(var STAGE FILES UNFILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "installer_files.cmake needs -D${var}=...")
  endif()
endforeach()

file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
if(NOT staged)
  message(FATAL_ERROR "${STAGE} holds no installed files")
endif()
list(SORT staged)

set(install_lines)
set(uninstall_lines)
set(folders)
set(current_folder "")
foreach(file ${staged})
  get_filename_component(folder ${file} DIRECTORY)
  string(REPLACE "/" "\\" windows_file "${file}")
  string(REPLACE "/" "\\" windows_folder "${folder}")
  if(NOT folder STREQUAL current_folder OR NOT install_lines)
    set(current_folder "${folder}")
    if(folder STREQUAL "")
      list(APPEND install_lines "SetOutPath \"$INSTDIR\"")
    else()
      list(APPEND install_lines "SetOutPath \"$INSTDIR\\${windows_folder}\"")
    endif()
  endif()
  list(APPEND install_lines "File \"${STAGE}/${file}\"")
  list(APPEND uninstall_lines "Delete \"$INSTDIR\\${windows_file}\"")
  # Every folder on the way to the file, for the folders' removal.
  while(NOT folder STREQUAL "")
    list(APPEND folders ${folder})
    get_filename_component(folder ${folder} DIRECTORY)
  endwhile()
endforeach()

# The deepest folders first: a name sorts after the names of the folders that hold it.
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(folder ${folders})
  string(REPLACE "/" "\\" windows_folder "${folder}")
  list(APPEND uninstall_lines "RMDir \"$INSTDIR\\${windows_folder}\"")
endforeach()

list(JOIN install_lines "\n" install_text)
list(JOIN uninstall_lines "\n" uninstall_text)
file(WRITE ${FILES} "${install_text}\n")
file(WRITE ${UNFILES} "${uninstall_text}\n")
