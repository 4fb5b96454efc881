# The installed help pages' version, beside them in Help/; start-up reads it for the update check.
# The help is written for the program's own version.
file(CONFIGURE OUTPUT ${QV_PROGRAM_DIR}/Help/version.txt CONTENT "${PROJECT_VERSION}\n")
