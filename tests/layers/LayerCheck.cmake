# The configure step's check of the layers and of the engine's face, run on
# a small project laid out as the real one: each case configures it with
# one use and expects the check to pass, or to stop naming the use.
#   cmake -DLAYERS=cmake/TintaraLayers.cmake -DFIXTURE=... -DWORK=... -P LayerCheck.cmake
cmake_minimum_required(VERSION 3.20)
set(cases
  # name | lib/foo links | lib/foo includes | tools/bar links | tests/baz links | expected ("" passes)
  "the face|tintara_face||||"
  "the engine from a library|tintara_engine||||tintara_foo uses tintara_engine, which is private to the engine"
  "the trace from a library|tintara_trace||||tintara_foo uses tintara_trace, which is private to the engine"
  "the internals from a front end|||tintara_engine_internals||tintara_bar uses tintara_engine_internals, which is private to the engine"
  "the internals from a test||||tintara_engine_internals|"
  "src/ on a library's path|tintara_face|src|||tintara_foo has the engine's headers on its include path"
  "src/engine on a library's path|tintara_face|src/engine|||tintara_foo has the engine's headers on its include path"
  "src/face on a library's path|tintara_face|src/face|||"
  "a front end from a library|tintara_bar||||tintara_foo uses tintara_bar")
set(failures "")
set(index 0)
foreach(row ${cases})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 foo_link)
  list(GET fields 2 foo_include)
  list(GET fields 3 bar_link)
  list(GET fields 4 baz_link)
  list(GET fields 5 expected)
  set(build ${WORK}/case${index})
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${build} -DTINTARA_LAYERS=${LAYERS}
      -DFOO_LINK=${foo_link} -DFOO_INCLUDE=${foo_include} -DBAR_LINK=${bar_link} -DBAZ_LINK=${baz_link}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      list(APPEND failures "${name}: refused, but should pass:\n${err}")
    endif()
  elseif(status EQUAL 0)
    list(APPEND failures "${name}: passed, but should stop with \"${expected}\"")
  else()
    string(FIND "${err}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: stopped without \"${expected}\":\n${err}")
    endif()
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
