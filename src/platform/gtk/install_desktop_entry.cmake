# Runs at install time: writes the desktop entry for the final prefix and installs it.
if(IS_ABSOLUTE "${DAON_INSTALL_BINDIR}")
  set(DAON_DESKTOP_EXEC "${DAON_INSTALL_BINDIR}/daongyeol")
else()
  set(DAON_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/${DAON_INSTALL_BINDIR}/daongyeol")
endif()

# Exec= follows the Desktop Entry rules: a path with reserved characters is quoted, inside the
# quotes ", `, $ and \ are escaped, and then every backslash is doubled for the string value.
if(DAON_DESKTOP_EXEC MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`=%]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" DAON_DESKTOP_EXEC "${DAON_DESKTOP_EXEC}")
  string(REPLACE "\\" "\\\\" DAON_DESKTOP_EXEC "${DAON_DESKTOP_EXEC}")
  string(REPLACE "%" "%%" DAON_DESKTOP_EXEC "${DAON_DESKTOP_EXEC}")
  set(DAON_DESKTOP_EXEC "\"${DAON_DESKTOP_EXEC}\"")
endif()

configure_file("${DAON_DESKTOP_TEMPLATE}" "${DAON_DESKTOP_STAGING}" @ONLY)
if(IS_ABSOLUTE "${DAON_INSTALL_DATADIR}")
  set(applications "${DAON_INSTALL_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${DAON_INSTALL_DATADIR}/applications")
endif()
file(INSTALL "${DAON_DESKTOP_STAGING}" DESTINATION "${applications}")
