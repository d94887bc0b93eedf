# Runs at install time: writes the user unit for the final prefix and installs it. Installs may
# run at once from one build folder (into other prefixes), so each stages its unit apart.
include("${CMAKE_CURRENT_LIST_DIR}/watch_unit.cmake")
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
# Named by where it goes: two installs into one place conflict anyway.
string(SHA1 staging_token "$ENV{DESTDIR}|${prefix}")
set(staging_dir "${DAON_WATCH_UNIT_STAGING_DIR}/${staging_token}")
daon_write_watch_unit("${prefix}/bin/daongyeol-cli" "${staging_dir}/daongyeol-watch.service")
if(EXISTS "${staging_dir}/daongyeol-watch.service")
  file(INSTALL "${staging_dir}/daongyeol-watch.service" DESTINATION "${prefix}/lib/systemd/user")
endif()
file(REMOVE_RECURSE "${staging_dir}")
