# Writes the systemd user unit of `daongyeol-cli watch` for the program at PROGRAM (an absolute
# path) into OUTPUT. A user unit must name its program by its full path: systemd looks a bare
# name up only in its own fixed folders. A path with a space is quoted and a percent sign doubled
# (a dollar sign is taken as it is there); systemd takes no program path with a quote, a backslash
# or a control character at all, so for such a path no unit is written and a warning says why.
function(daon_write_watch_unit program output)
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
         127 controls)
  if(program MATCHES "[\"'\\\\${controls}]")
    message(WARNING "no systemd user unit for ${program}: systemd takes no program path with a "
                    "quote, a backslash or a control character")
    file(REMOVE "${output}")
    return()
  endif()
  string(REPLACE "%" "%%" exec "${program}")
  if(exec MATCHES "[ \t]")
    set(exec "\"${exec}\"")
  endif()
  set(DAON_WATCH_EXEC "${exec}")
  configure_file("${DAON_WATCH_UNIT_TEMPLATE}" "${output}" @ONLY)
endfunction()
