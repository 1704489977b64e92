# Exactness is part of the contract: no fused multiply-add, no wider
# intermediate precision, no fast-math reassociation.
add_library(tintara_flags INTERFACE)
target_compile_options(tintara_flags INTERFACE -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "86")
    target_compile_options(tintara_flags INTERFACE -msse2 -mfpmath=sse)
  endif()
endif()

# The exact results need float and double arithmetic evaluated in their own
# types. 32-bit x86 without SSE math evaluates in x87 extended precision
# (__FLT_EVAL_METHOD__ 2) and rounds differently, so such a build must not
# happen.
include(CheckCXXSourceCompiles)
get_target_property(_tintara_fp_options tintara_flags INTERFACE_COMPILE_OPTIONS)
list(JOIN _tintara_fp_options " " CMAKE_REQUIRED_FLAGS)
check_cxx_source_compiles([=[
#if !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 0
#error floating point is evaluated with excess precision
#endif
int main() { return 0; }
]=] TINTARA_FLT_EVAL_METHOD_0)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT TINTARA_FLT_EVAL_METHOD_0)
  message(FATAL_ERROR "The compiler evaluates floating point with excess precision "
    "(__FLT_EVAL_METHOD__ is not 0 with '${_tintara_fp_options}'); results would not be exact.")
endif()

target_compile_options(tintara_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(TINTARA_WERROR)
  target_compile_options(tintara_flags INTERFACE -Werror)
endif()
if(TINTARA_SANITIZE)
  target_compile_options(tintara_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tintara_flags INTERFACE -fsanitize=address,undefined)
endif()
