# Fails unless `nm -D --defined-only` lists exactly the seven functions and
# the handle API of tintara_engine.h.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected DoSomething PosTintaraFun PosTintaraFun30_36 SetPosTintaraFileName SetTintaraFileName TintaraFun TintaraFun30_36
  tintara_correct16 tintara_correct8 tintara_engine_close tintara_engine_flags tintara_engine_model tintara_engine_open
  tintara_engine_open_text tintara_engine_space tintara_engine_table tintara_engine_terms tintara_version)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols are:\n${listing}\nexpected only: ${expected}")
endif()
message(STATUS "exports: ${names}")
