# Runs at install time: writes the user unit for the final prefix and installs it.
include("${CMAKE_CURRENT_LIST_DIR}/watch_unit.cmake")
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
daon_write_watch_unit("${prefix}/bin/daongyeol-cli" "${DAON_WATCH_UNIT_STAGING}")
if(EXISTS "${DAON_WATCH_UNIT_STAGING}")
  file(INSTALL "${DAON_WATCH_UNIT_STAGING}" DESTINATION "${prefix}/lib/systemd/user")
endif()
