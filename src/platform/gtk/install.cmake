# Installs the program where desktop menus find it: the binary, its desktop entry (Latin and
# Korean names) and its icons in the hicolor theme.
# Components: "app" (programs and icons, in both forms), "menu" (the desktop entry of a system
# install) and "bundle" (what makes the prefix a self-contained app folder: the marker file and
# the entry template the app fills in for its user). A system install takes app and menu; the app
# folder of a release takes app and bundle (scripts/release).
include(GNUInstallDirs)

install(TARGETS daongyeol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
# The marker names the folder's version, which an update checks before putting a folder in place.
configure_file(daongyeol.bundle.in ${CMAKE_CURRENT_BINARY_DIR}/daongyeol.bundle @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/daongyeol.bundle DESTINATION . COMPONENT bundle
        EXCLUDE_FROM_ALL)
install(FILES daongyeol.desktop.in DESTINATION ${CMAKE_INSTALL_DATADIR}/daongyeol
        COMPONENT bundle EXCLUDE_FROM_ALL)

# The desktop entry names the installed program by its full path, which is known only when
# installing (cmake --install --prefix may move it), so it is written then.
install(CODE "
  set(DAON_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/daongyeol.desktop.in\")
  set(DAON_DESKTOP_STAGING \"${CMAKE_CURRENT_BINARY_DIR}/daongyeol.desktop\")
  set(DAON_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(DAON_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/install_desktop_entry.cmake\")
" COMPONENT menu)

# The icons in every hicolor size and as a scalable SVG, drawn by src/ui/art/render.sh.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ui/art/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT app)

# The manual page, compressed as Debian wants it (the highest level, no name or time inside).
find_program(DAON_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/daongyeol.1.gz
                   COMMAND ${DAON_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/daongyeol.1
                           > ${CMAKE_CURRENT_BINARY_DIR}/daongyeol.1.gz
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/daongyeol.1 VERBATIM)
add_custom_target(daongyeol-manual ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/daongyeol.1.gz)
add_dependencies(daongyeol daongyeol-manual)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/daongyeol.1.gz DESTINATION share/man/man1
        COMPONENT menu)

include(${CMAKE_CURRENT_SOURCE_DIR}/package.cmake)
