# The Debian package: `cpack -G DEB` in the build directory makes
# veldrak_<version>_<arch>.deb. The version is the project's.

install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

string(TIMESTAMP VELDRAK_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldrak)
set(CPACK_PACKAGE_VENDOR "VELDRAK developers")
set(CPACK_PACKAGE_CONTACT "VELDRAK developers <developers@veldrak.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remove one named column from a semicolon-separated table")
set(CPACK_PACKAGE_DESCRIPTION
  "veldrak reads the table VELDRAK.EIN in the current directory, drops the
column named on its command line and writes the rest to VELDRAK.OUT, every
field trimmed and enclosed in double quotes. It keeps the header line in
VELDRAK.TIT and a short run record in VELDRAK.LOG, and reports the shape of
the table on the console: the largest and smallest number of columns in a
line, and the number of lines.
.
Lines end with CR LF or CR; fields are separated by semicolons. There are no
options: everything after the program's name is the column name.
.
veldrak-run runs it from scripts: any file names, standard input and
output, several columns in one job, exit codes, and a check of the table's
shape that catches a wrong result.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://veldrak.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Debian wants the manual pages and the changelog gzipped; a plain
# `cmake --install` keeps the page as it is. The script runs on the staged
# tree, after the install and before the archive is made.
set(CPACK_VELDRAK_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian_docs.cmake)

include(CPack)
