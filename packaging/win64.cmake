# The Windows package: `cpack` in the cross build's directory makes
# veldrak-<version>-win64.zip with veldrak.exe and veldrak-run.exe, the
# README, both manuals as plain text and the copyright file in one folder.

install(TARGETS veldrak veldrak-run RUNTIME DESTINATION .)
install(FILES README.md packaging/debian/copyright DESTINATION .)

# The manual as text, rendered from the page by the build machine's man.
find_program(VELDRAK_MAN man)
if(VELDRAK_MAN)
  set(VELDRAK_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/veldrak.txt)
  add_custom_command(OUTPUT ${VELDRAK_MANUAL_TEXT}
    COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/manual_text.sh ${PROJECT_SOURCE_DIR}/man/veldrak.1 ${VELDRAK_MANUAL_TEXT}
    DEPENDS man/veldrak.1 packaging/manual_text.sh
    VERBATIM)
  set(VELDRAK_RUN_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/veldrak-run.txt)
  add_custom_command(OUTPUT ${VELDRAK_RUN_MANUAL_TEXT}
    COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/manual_text.sh ${PROJECT_SOURCE_DIR}/man/veldrak-run.1
            ${VELDRAK_RUN_MANUAL_TEXT}
    DEPENDS man/veldrak-run.1 packaging/manual_text.sh
    VERBATIM)
  add_custom_target(veldrak_manual_text ALL DEPENDS ${VELDRAK_MANUAL_TEXT} ${VELDRAK_RUN_MANUAL_TEXT})
  install(FILES ${VELDRAK_MANUAL_TEXT} ${VELDRAK_RUN_MANUAL_TEXT} DESTINATION .)
else()
  message(WARNING "no man command: the package leaves the manual out")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME veldrak)
set(CPACK_PACKAGE_VENDOR "VELDRAK developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME veldrak-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
