# Writes the desktop entry, taking the translated generic name, comment and
# keywords from the language tables so the menu speaks the same words as the
# window. Run as: cmake -DLANG_DIR=... -DTEMPLATE=... -DOUTPUT=... -P make_desktop.cmake

cmake_policy(SET CMP0007 NEW) # empty lines are lines too
set(tables ARABIC DEUTSCH ENGLISH FARSIAN ITALIANO RUSSIAN THAI TURKISH)

# Desktop entry values: no line breaks, and ';' separates list items.
function(desktop_escape out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(generic_names "")
set(comments "")
set(keywords "")
foreach(table IN LISTS tables)
  # Line N of the file is message N; blanks at the ends are kept by the file
  # but not wanted in a menu.
  file(READ "${LANG_DIR}/${table}.txt" content)
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE ";" "\\;" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  list(GET lines 1 code)
  string(STRIP "${code}" code)
  string(TOLOWER "${code}" code)
  if(code STREQUAL "en")
    continue() # English is the entry's default text
  endif()
  list(GET lines 24 settings)   # "ECU Settings"
  list(GET lines 23 map)        # "Engine Map"
  list(GET lines 98 calibration) # "Automatic Calibration"
  list(GET lines 25 injectors)  # "Injector Test"
  list(GET lines 11 gas)
  list(GET lines 12 petrol)
  list(GET lines 53 lambda)
  foreach(v settings map calibration injectors gas petrol lambda)
    string(REPLACE "\\;" ";" ${v} "${${v}}")
    desktop_escape(${v} "${${v}}")
  endforeach()
  string(APPEND generic_names "GenericName[${code}]=${settings}\n")
  string(APPEND comments "Comment[${code}]=${settings}, ${map}, ${calibration}, ${injectors}\n")
  # A CMake list is ";"-separated like the entry's list; the Turkish word for gas is LPG.
  set(words LPG ECU "${gas}" "${petrol}" "${lambda}" "${calibration}" "${injectors}")
  list(REMOVE_DUPLICATES words)
  string(APPEND keywords "Keywords[${code}]=${words};\n")
endforeach()

set(PELLAMOR_DESKTOP_TRANSLATIONS "${generic_names}${comments}${keywords}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
