# Writes a help2man include file whose section SECTION holds what
# `PROGRAM ARGS --help` prints, kept as it is laid out (no filling), so the
# manual page says what the command's own help says.
# Run as: cmake -DPROGRAM=... -DARGS=adapt -DSECTION="MAP FROM THE ROAD" -DOUTPUT=... -P make_h2m.cmake

separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGS} --help failed (${rc})")
endif()
# roff: a backslash is an escape, and a line starting with . or ' a request.
string(REPLACE "\\" "\\e" text "${text}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
file(WRITE ${OUTPUT} "[${SECTION}]\n.nf\n${text}.fi\n")
