function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component Unspecified)
foreach(file include/tintara.h include/tintara_engine.h lib/pkgconfig/tintara.pc lib/cmake/Tintara/TintaraConfig.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# find_package(Tintara) and Tintara::tintara.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DEXAMPLES_DIR=${EXAMPLES_DIR})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/consumer/minimal_host ${EXAMPLES_DIR}/example.ini)
string(STRIP "${last_output}" pixels)
if(NOT pixels MATCHES "^110 151 205  141 129 129 ")
  message(FATAL_ERROR "unexpected pixels from the installed library: ${pixels}")
endif()

# The handle API gives the exports' pixels (a line of padding between the
# two), and says which model the profile has.
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/consumer/engine_host ${EXAMPLES_DIR}/example.ini)
string(STRIP "${last_output}" engine_pixels)
if(NOT engine_pixels STREQUAL "${pixels}  T=4 (linear with constant)")
  message(FATAL_ERROR "unexpected output of engine_host: ${engine_pixels}\nthe exports gave: ${pixels}")
endif()

# pkg-config.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig pkg-config --cflags --libs tintara
  OUTPUT_VARIABLE flags RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know tintara")
endif()
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(cc ${EXAMPLES_DIR}/minimal_host.c ${flags} -o ${WORK_DIR}/minimal_host_pc)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/minimal_host_pc ${EXAMPLES_DIR}/example.ini)
run(cc -std=c99 -Wall -Werror ${EXAMPLES_DIR}/engine_host.c ${flags} -o ${WORK_DIR}/engine_host_pc)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/engine_host_pc ${EXAMPLES_DIR}/example.ini)
string(STRIP "${last_output}" engine_pixels_pc)
if(NOT engine_pixels_pc STREQUAL engine_pixels)
  message(FATAL_ERROR "engine_host through pkg-config printed: ${engine_pixels_pc}")
endif()
# As the README tells pkg-config users with a prefix of their own: the
# library's folder as the host's run path, and no LD_LIBRARY_PATH.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig pkg-config --variable=libdir tintara
  OUTPUT_VARIABLE libdir RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT EXISTS ${libdir}/libtintara.so)
  message(FATAL_ERROR "pkg-config names no libdir holding the library: '${libdir}'")
endif()
run(cc ${EXAMPLES_DIR}/engine_host.c ${flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/engine_host_rpath)
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/engine_host_rpath ${EXAMPLES_DIR}/example.ini)
string(STRIP "${last_output}" engine_pixels_rpath)
if(NOT engine_pixels_rpath STREQUAL engine_pixels)
  message(FATAL_ERROR "engine_host with the run path printed: ${engine_pixels_rpath}")
endif()
message(STATUS "installed library works through find_package and pkg-config")
