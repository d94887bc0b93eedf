# Installs the program where desktop menus find it: the binary, its desktop entry (Latin and
# Korean names) and its icons in the hicolor theme.
include(GNUInstallDirs)

install(TARGETS daongyeol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry names the installed program by its full path, which is known only when
# installing (cmake --install --prefix may move it), so it is written then.
install(CODE "
  set(DAON_DESKTOP_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/daongyeol.desktop.in\")
  set(DAON_DESKTOP_STAGING \"${CMAKE_CURRENT_BINARY_DIR}/daongyeol.desktop\")
  set(DAON_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(DAON_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/install_desktop_entry.cmake\")
")

# The icons in every hicolor size and as a scalable SVG, drawn by src/ui/art/render.sh.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ui/art/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
