# Installs the program where desktop menus find it: the binary, its desktop entry with the
# Korean name, and the icon in the hicolor theme (rendered from the brand artwork).
# Components: "app" (programs and icons, in both forms), "menu" (the desktop entry of a system
# install) and "bundle" (what makes the prefix a self-contained app folder: the marker file and
# the entry template the app fills in for its user). A system install takes app and menu; the app
# folder of a release takes app and bundle (scripts/release).
include(GNUInstallDirs)

install(TARGETS daongyeol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(FILES daongyeol.bundle DESTINATION . COMPONENT bundle EXCLUDE_FROM_ALL)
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

set(DAON_BRAND_ART ${PROJECT_SOURCE_DIR}/src/ui/art/brand.svg)
if(EXISTS ${DAON_BRAND_ART})
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(icons "")
  foreach(size 64 128 256)
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/daongyeol.png)
    add_custom_command(
      OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --format png ${DAON_BRAND_ART}
              -o ${icon}
      DEPENDS ${DAON_BRAND_ART}
      COMMENT "Rendering the ${size}x${size} application icon"
      VERBATIM)
    list(APPEND icons ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT app)
  endforeach()
  add_custom_target(daongyeol_icons ALL DEPENDS ${icons})
endif()

include(${CMAKE_CURRENT_SOURCE_DIR}/package.cmake)
