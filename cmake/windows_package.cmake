# The Windows package: cpack in the windows build makes kvr7-VERSION-win64.zip, a folder of that
# name holding bin\ (kvr7c.exe, kvr7sim.exe, stripped), share\kvr7\ and the documents.  The
# programs are linked whole: nothing but Windows' own DLLs is needed beside them.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kvr7)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kvr7-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "controller software for the Kavrin-7 device programmer")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
