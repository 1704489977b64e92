# Configures one small project a case: src/a, lib/b, lib/c and tools/d,
# tools/e as interface libraries (no compiler needed), linked as the case
# says. A link to a higher layer, or to a later library of the first two
# layers, must stop the configure step with "X uses Y"; the front ends'
# layer may use its own libraries in any order.
cmake_minimum_required(VERSION 3.20)

# name | links as "target:used,..." | expected: "ok" or the violation
set(cases
  "layers in order|b:a,c:b,c:a,d:c,d:a,e:b|ok"
  "a library uses a front end|b:d|b uses d"
  "the library hosts load uses a library|a:b|a uses b"
  "a library uses a later library|b:c|b uses c"
  "a front end uses a later front end|d:e|ok"
  "through an alias|c:alias_d|c uses d"
  "link-only, as a static library's interface names it|b:$<LINK_ONLY:d>|b uses d")

set(failures 0)
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 links)
  string(REPLACE "," ";" links "${links}")
  list(GET parts 2 expected)
  string(MAKE_C_IDENTIFIER "${name}" folder)
  set(project ${WORK_DIR}/${folder})
  file(REMOVE_RECURSE ${project})
  foreach(pair a:src b:lib c:lib d:tools e:tools)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 target)
    list(GET pair 1 layer)
    file(WRITE ${project}/${layer}/${target}/CMakeLists.txt "add_library(${target} INTERFACE)\n")
  endforeach()
  file(APPEND ${project}/tools/d/CMakeLists.txt "add_library(alias_d ALIAS d)\n")
  set(link_lines "")
  foreach(link ${links})
    string(FIND "${link}" ":" at)
    string(SUBSTRING "${link}" 0 ${at} target)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${link}" ${at} -1 used)
    string(APPEND link_lines "target_link_libraries(${target} INTERFACE ${used})\n")
  endforeach()
  file(WRITE ${project}/src/CMakeLists.txt "add_subdirectory(a)\n")
  file(WRITE ${project}/lib/CMakeLists.txt "add_subdirectory(b)\nadd_subdirectory(c)\n")
  file(WRITE ${project}/tools/CMakeLists.txt "add_subdirectory(d)\nadd_subdirectory(e)\n")
  file(WRITE ${project}/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.20)\n"
    "project(layers LANGUAGES NONE)\n"
    "include(${LAYERS_FILE})\n"
    "add_subdirectory(src)\nadd_subdirectory(lib)\nadd_subdirectory(tools)\n"
    "${link_lines}"
    "tintara_check_layers()\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/build
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: the configure step stopped:\n${errors}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(result EQUAL 0)
    message(SEND_ERROR "${name}: configured, though ${expected}")
    math(EXPR failures "${failures} + 1")
  else()
    string(FIND "${errors}" "  ${expected}\n" found)
    if(found EQUAL -1)
      message(SEND_ERROR "${name}: the configure step did not say \"${expected}\":\n${errors}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check failed")
endif()
