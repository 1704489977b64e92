# Installs the program into a scratch prefix and checks that its manual
# pages and completions land where man, bash-completion and zsh look below
# a prefix: share/man/man1, share/bash-completion/completions (found through
# XDG_DATA_DIRS) and share/zsh/site-functions (zsh's fpath for a prefix,
# /usr/local's on Debian), one page for each command the program lists.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The commands, as the program itself lists them in its short usage.
execute_process(COMMAND ${PROGRAM} ERROR_VARIABLE usage)
if(NOT usage MATCHES "commands: ([a-z, ]+)\n")
  message(FATAL_ERROR "no list of commands in the program's usage:\n${usage}")
endif()
string(REPLACE ", " ";" commands "${CMAKE_MATCH_1}")
set(expected share/man/man1/tintara.1 share/bash-completion/completions/tintara share/zsh/site-functions/_tintara)
foreach(command IN LISTS commands)
  list(APPEND expected share/man/man1/tintara-${command}.1)
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# man finds the pages by the prefix's manual path, where it is installed.
find_program(MAN man)
if(MAN)
  foreach(command IN LISTS commands)
    run(${MAN} -M ${prefix}/share/man -w tintara-${command})
    string(STRIP "${last_output}" found)
    if(NOT found STREQUAL "${prefix}/share/man/man1/tintara-${command}.1")
      message(FATAL_ERROR "man found ${found} for tintara-${command}")
    endif()
  endforeach()
else()
  message(STATUS "man is not installed: the pages' place is checked by path alone")
endif()
