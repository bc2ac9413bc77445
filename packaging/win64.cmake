# The Windows package: `cpack` in the cross build's directory makes
# veldrak-<version>-win64.zip with veldrak.exe, veldrak-run.exe and what a
# Windows user reads beside them, in one folder: README.txt, the manuals as
# text (veldrak.txt, the man page's Windows sections, and veldrak-run.txt)
# and LICENSE.txt, each a UTF-8 text with CR LF line ends
# (packaging/windows_text.sh).

install(TARGETS veldrak veldrak-run RUNTIME DESTINATION .)

set(VELDRAK_WINDOWS_TEXTS)
# Makes packaging/OUTPUT in the build tree from the files in DEPENDS (a
# list) by running `sh` with the remaining arguments and OUTPUT.
function(veldrak_windows_text output depends)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/packaging/${output})
  add_custom_command(OUTPUT ${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND sh ${ARGN} ${file}
    DEPENDS ${depends} packaging/windows_text.sh
    VERBATIM)
  set(VELDRAK_WINDOWS_TEXTS ${VELDRAK_WINDOWS_TEXTS} ${file} PARENT_SCOPE)
endfunction()

veldrak_windows_text(README.txt packaging/windows/README.txt
  ${PROJECT_SOURCE_DIR}/packaging/windows_text.sh ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt)
veldrak_windows_text(LICENSE.txt packaging/debian/copyright
  ${PROJECT_SOURCE_DIR}/packaging/windows_text.sh --license ${PROJECT_SOURCE_DIR}/packaging/debian/copyright)

# The manual as text, rendered from the page by the build machine's man.
find_program(VELDRAK_MAN man)
if(VELDRAK_MAN)
  veldrak_windows_text(veldrak.txt "man/veldrak.1;packaging/manual_text.sh"
    ${PROJECT_SOURCE_DIR}/packaging/manual_text.sh ${PROJECT_SOURCE_DIR}/man/veldrak.1)
  veldrak_windows_text(veldrak-run.txt "man/veldrak-run.1;packaging/manual_text.sh"
    ${PROJECT_SOURCE_DIR}/packaging/manual_text.sh ${PROJECT_SOURCE_DIR}/man/veldrak-run.1)
else()
  message(WARNING "no man command: the package leaves the manual out")
endif()
add_custom_target(veldrak_windows_texts ALL DEPENDS ${VELDRAK_WINDOWS_TEXTS})
install(FILES ${VELDRAK_WINDOWS_TEXTS} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME veldrak)
set(CPACK_PACKAGE_VENDOR "VELDRAK developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME veldrak-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
