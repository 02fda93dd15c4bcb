# Installs the build into a fresh prefix and checks that the executable, the
# desktop entry and the icons land where desktops look for them.
# Arguments: BUILD_DIR, PREFIX, IDENTIFIER.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed: ${failed}")
endif()

set(expected
  bin/nilk-note
  share/applications/${IDENTIFIER}.desktop
  share/icons/hicolor/32x32/apps/${IDENTIFIER}.png
  share/icons/hicolor/128x128/apps/${IDENTIFIER}.png
  share/icons/hicolor/256x256/apps/${IDENTIFIER}.png
  share/icons/hicolor/scalable/apps/${IDENTIFIER}.svg)
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND test -x ${PREFIX}/bin/nilk-note RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "bin/nilk-note is not executable")
endif()

# Each icon is drawn at the size of the folder it lies in (a PNG's width and
# height are big-endian words at bytes 16 and 20).
foreach(size 32 128 256)
  file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${IDENTIFIER}.png header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 8 width_hex)
  string(SUBSTRING "${header}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "the ${size}x${size} icon is ${width}x${height}")
  endif()
endforeach()

file(STRINGS ${PREFIX}/share/applications/${IDENTIFIER}.desktop entry ENCODING UTF-8)
foreach(line "[Desktop Entry]" "Type=Application" "Name=닐크노트" "Name[en]=Nilk Note" "Exec=nilk-note" "Icon=${IDENTIFIER}")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks \"${line}\"")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
