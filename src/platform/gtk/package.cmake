# The Debian package of a system-wide install (cpack -G DEB in the build folder): the programs in
# /usr/bin, the menu entry and the icons. Its dependencies are the Debian packages of the
# libraries the programs link, as dpkg-shlibdeps finds them. The package manager updates it; the
# app sees it is packaged and offers no install of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME daongyeol)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DaonGyeol")
set(CPACK_PACKAGE_CONTACT "DaonGyeol <support@daongyeol.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Compose decomposed (NFD) Korean file and folder names to NFC")
# Lines short enough for Debian's tools (80 columns with the leading space they are given).
set(CPACK_PACKAGE_DESCRIPTION
    "다온결 (DaonGyeol) finds files and folders whose names are stored in\n\
decomposed Unicode, as Hangul names from macOS, zip files and sync clients\n\
are, and renames them to the composed form. It lives in the tray, watches\n\
chosen folders and never touches file contents. The package also holds the\n\
command-line front daongyeol-cli and its systemd user unit.")
# The desktop entry is written at install time for the final prefix, so the staging goes through
# DESTDIR and the prefix stays /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app menu)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_NAME daongyeol)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DAON_WEBSITE_URL}")

# Debian's policy wants every package to carry its copyright file (machine-readable) and its
# changelog, gzip-compressed at the highest level without a name or time inside, in
# /usr/share/doc/PACKAGE. The changelog has one entry per version built, dated by
# SOURCE_DATE_EPOCH when it is set (a reproducible build), else now.
set(DAON_DEB_DOC ${CMAKE_CURRENT_BINARY_DIR}/deb-doc)
string(TIMESTAMP DAON_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright.in ${DAON_DEB_DOC}/copyright @ONLY)
# A native package (its version has no Debian revision) names it plain changelog.gz.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog.in ${DAON_DEB_DOC}/changelog @ONLY)
find_program(DAON_GZIP gzip REQUIRED)
execute_process(COMMAND ${DAON_GZIP} -9 -n -c ${DAON_DEB_DOC}/changelog
                OUTPUT_FILE ${DAON_DEB_DOC}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${DAON_DEB_DOC}/copyright ${DAON_DEB_DOC}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT menu)

include(CPack)
