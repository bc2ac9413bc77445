# Runs inside cpack on the staged tree: gzips the manual pages (a link is
# renamed and pointed at the gzipped page) and adds the changelog. The
# version has no Debian revision, so the package is native and its
# changelog is changelog.gz.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT IS_DIRECTORY ${root}/share/man/man1)
  message(FATAL_ERROR "no staged manual pages under ${root}")
endif()

file(GLOB pages ${root}/share/man/man1/*.1)
foreach(page IN LISTS pages)
  if(IS_SYMLINK ${page})
    file(READ_SYMLINK ${page} target)
    file(REMOVE ${page})
    file(CREATE_LINK ${target}.gz ${page}.gz SYMBOLIC)
  else()
    execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(MAKE_DIRECTORY ${doc})
execute_process(COMMAND gzip -9nc ${CPACK_VELDRAK_CHANGELOG}
  OUTPUT_FILE ${doc}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
