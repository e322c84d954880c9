# The Windows program's folder: ziaci.exe with Qt's libraries and plugins beside it, as Qt's
# own deployment lays them out, and the licence texts that the LGPL asks to go with them.
# CPack makes of it an NSIS installer with a Start-menu entry and an uninstaller, and a zip.
install(TARGETS ziaci RUNTIME DESTINATION .)
foreach(library Core Gui Widgets)
  install(FILES $<TARGET_FILE:Qt6::${library}> DESTINATION .)
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
if(TARGET Qt6::QWindowsVistaStylePlugin)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
endif()
# The compiler's runtime, which Qt's libraries and the program share.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "the compiler does not know where ${runtime} is")
  endif()
  install(FILES ${path} DESTINATION .)
endforeach()
# The libraries come with their symbols, most of their size; CPack strips only the program.
install(CODE "
  file(GLOB_RECURSE libraries \"\${CMAKE_INSTALL_PREFIX}/*.dll\")
  foreach(library \${libraries})
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \${library} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")
install(FILES ${PROJECT_SOURCE_DIR}/data/windows/LICENSES.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
# The LGPL asks for its own text and the GPL's to go with the program; winpthreads' notice
# is in mingw-w64's copyright file.
install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION licenses RENAME LGPL-3.txt)
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses RENAME GPL-3.txt)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright DESTINATION licenses
        RENAME mingw-w64.txt)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME ziaci)
set(CPACK_PACKAGE_VENDOR "The ziaci developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Register of school pupils with simple statistics")
set(CPACK_PACKAGE_FILE_NAME ziaci-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY ziaci)
# The installer's page shows the notes and the program's own licence. It wraps the text
# itself: a paragraph a line, or its lines break twice.
file(READ ${PROJECT_SOURCE_DIR}/data/windows/LICENSES.txt licences)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE own)
string(APPEND licences "\n\n${own}")
string(REPLACE "\n\n" "\r" licences "${licences}")
string(REPLACE "\n" " " licences "${licences}")
string(REPLACE "\r" "\r\n\r\n" licences "${licences}")
file(WRITE ${CMAKE_BINARY_DIR}/LICENSES-paragraphs.txt "${licences}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/LICENSES-paragraphs.txt)
set(CPACK_NSIS_MUI_ICON ${CMAKE_BINARY_DIR}/window/ziaci.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_BINARY_DIR}/window/ziaci.ico)
set(CPACK_NSIS_DISPLAY_NAME "Individuálna úloha")
# The installer's own template (cmake/NSIS.template.in): per user or for all users, Slovak,
# and the Start-menu entry that starts the program in the user's Documents.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_NSIS_PACKAGE_NAME "Individuálna úloha")
set(CPACK_STRIP_FILES ON)
include(CPack)

# Writes the MSI's summary through Windows Installer (under Wine), in its code page; not part
# of the program (scripts/windows-msi.sh).
add_executable(msi_summary ${PROJECT_SOURCE_DIR}/data/windows/msi_summary.cpp)
target_link_libraries(msi_summary PRIVATE msi)
target_compile_definitions(msi_summary PRIVATE UNICODE _UNICODE)
