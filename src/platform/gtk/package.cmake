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
set(CPACK_PACKAGE_DESCRIPTION
    "다온결 (DaonGyeol) finds files and folders whose names are stored in decomposed Unicode, \
as Hangul names from macOS, zip files and sync clients are, and renames them to the composed \
form. It lives in the tray, watches chosen folders and never touches file contents. The package \
also holds the command-line front daongyeol-cli.")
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
include(CPack)
