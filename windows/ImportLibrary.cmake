# Writes the import libraries of Tintara.dll with dlltool.
#
# The module definition lists the exported names undecorated, as the DLL
# exports them. A 32-bit host compiled against tintara.h calls the stdcall
# functions by their decorated symbols (_Name@N, N the bytes of arguments), so
# its import library must map each decorated symbol to the undecorated export.
# The decorations are taken from the compiled exports themselves, never typed
# by hand.
#
# Inputs: DLLTOOL, NM, OBJECTS (list of object files of the DLL), DEF (the
# module definition), POINTER_SIZE (4 or 8), OUT_DEF (the decorated module
# definition written for dlltool), OUT_LIBS (comma separated paths; each gets
# the same import library).
foreach(var DLLTOOL NM OBJECTS DEF POINTER_SIZE OUT_DEF OUT_LIBS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ImportLibrary.cmake: ${var} not given")
  endif()
endforeach()

file(STRINGS ${DEF} def_lines)
set(exports "")
set(library "")
foreach(line IN LISTS def_lines)
  if(line MATCHES "^LIBRARY[ \t]+([^ \t]+)")
    set(library ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)")
    list(APPEND exports "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  endif()
endforeach()
if(library STREQUAL "" OR exports STREQUAL "")
  message(FATAL_ERROR "ImportLibrary.cmake: no LIBRARY line or no exports in ${DEF}")
endif()

set(symbols "")
if(POINTER_SIZE EQUAL 4)
  execute_process(COMMAND ${NM} --defined-only ${OBJECTS}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "ImportLibrary.cmake: ${NM} failed on ${OBJECTS}")
  endif()
endif()

set(text "LIBRARY ${library}\nEXPORTS\n")
foreach(entry IN LISTS exports)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 ordinal)
  set(decorated ${name})
  if(POINTER_SIZE EQUAL 4)
    if(NOT symbols MATCHES " T _${name}@([0-9]+)\n")
      message(FATAL_ERROR "ImportLibrary.cmake: no stdcall symbol _${name}@N among the DLL's objects")
    endif()
    set(decorated "${name}@${CMAKE_MATCH_1}")
  endif()
  string(APPEND text "    ${decorated} @${ordinal}\n")
endforeach()
file(WRITE ${OUT_DEF} "${text}")

# --kill-at: the imported names are the undecorated ones the DLL exports.
set(kill_at "")
if(POINTER_SIZE EQUAL 4)
  set(kill_at --kill-at)
endif()
string(REPLACE "," ";" out_libs "${OUT_LIBS}")
foreach(out_lib IN LISTS out_libs)
  # Run in the output folder: dlltool names the library's internal symbols
  # after the output path.
  get_filename_component(out_dir ${out_lib} DIRECTORY)
  get_filename_component(out_name ${out_lib} NAME)
  execute_process(COMMAND ${DLLTOOL} ${kill_at} --input-def ${OUT_DEF} --dllname ${library}
      --output-lib ${out_name}
    WORKING_DIRECTORY ${out_dir} RESULT_VARIABLE dlltool_result)
  if(NOT dlltool_result EQUAL 0)
    message(FATAL_ERROR "ImportLibrary.cmake: ${DLLTOOL} failed for ${out_lib}")
  endif()
endforeach()
