# Exactness is part of the contract: no fused multiply-add, no wider
# intermediate precision, no fast-math reassociation.
add_library(tintara_flags INTERFACE)
target_compile_options(tintara_flags INTERFACE -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "86")
    target_compile_options(tintara_flags INTERFACE -msse2 -mfpmath=sse)
  endif()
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
