# The shipped event-database template: built from the schema beside the program, where start-up
# finds it and copies it into the data folder.
find_program(QV_SQLITE3_PROGRAM sqlite3 REQUIRED)
set(QV_EVENT_DATABASE ${QV_PROGRAM_DIR}/Quorvane.dat)
add_custom_command(OUTPUT ${QV_EVENT_DATABASE}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QV_EVENT_DATABASE}.tmp
  COMMAND ${QV_SQLITE3_PROGRAM} -bail ${QV_EVENT_DATABASE}.tmp ".read ${CMAKE_CURRENT_SOURCE_DIR}/event_database.sql"
  COMMAND ${CMAKE_COMMAND} -E rename ${QV_EVENT_DATABASE}.tmp ${QV_EVENT_DATABASE}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/event_database.sql
  COMMENT "Making the event-database template Quorvane.dat"
  VERBATIM)
add_custom_target(qv_event_database ALL DEPENDS ${QV_EVENT_DATABASE})
