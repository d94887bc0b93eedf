# Installs the program where desktop menus find it: the binary, its desktop entry with the
# Korean name, and the icon in the hicolor theme (rendered from the brand artwork).
include(GNUInstallDirs)

install(TARGETS daongyeol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Exec= follows the Desktop Entry rules: a path with reserved characters is quoted, inside the
# quotes ", `, $ and \ are escaped, and then every backslash is doubled for the string value.
set(DAON_DESKTOP_EXEC "${CMAKE_INSTALL_FULL_BINDIR}/daongyeol")
if(DAON_DESKTOP_EXEC MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`=%]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" DAON_DESKTOP_EXEC "${DAON_DESKTOP_EXEC}")
  string(REPLACE "\\" "\\\\" DAON_DESKTOP_EXEC "${DAON_DESKTOP_EXEC}")
  string(REPLACE "%" "%%" DAON_DESKTOP_EXEC "${DAON_DESKTOP_EXEC}")
  set(DAON_DESKTOP_EXEC "\"${DAON_DESKTOP_EXEC}\"")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/daongyeol.desktop.in
               ${CMAKE_CURRENT_BINARY_DIR}/daongyeol.desktop @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/daongyeol.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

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
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(daongyeol_icons ALL DEPENDS ${icons})
endif()
