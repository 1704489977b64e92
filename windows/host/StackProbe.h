// Calls a function on a stack of a chosen alignment, to show that the
// library works whatever alignment its host gives it: Windows guarantees
// only 4 bytes on 32-bit x86 and 16 on x86-64, while vector code may want 32
// or 64.
//
// 32-bit x86 also measures how many bytes of arguments the callee removed
// from the stack: a __stdcall function removes all of its own (4 per 32-bit
// argument), a __cdecl one none.
#ifndef TINTARA_WINDOWS_STACKPROBE_H
#define TINTARA_WINDOWS_STACKPROBE_H

#include <cstdint>

extern "C" {
#if defined(__i386__)
// Pushes args[count - 1] .. args[0], calls fn with the stack pointer lowered
// by a further shift bytes (a multiple of 4), stores in *removed the bytes
// by which the call raised the stack pointer, and returns what fn returned
// in EAX.
std::uint32_t TintaraProbeCall(const void *fn, const std::uint32_t *args, std::uint32_t count,
                               std::uint32_t shift, std::int32_t *removed);
#elif defined(__x86_64__)
// Calls fn(args[0], args[1], args[2], args[3]) with the stack pointer at
// shift (a multiple of 16) below a 64-byte boundary, plus the 32 bytes of
// home space; returns what fn returned in RAX.
std::uint64_t TintaraShiftedCall(const void *fn, const std::uint64_t *args, std::uint64_t shift);
#endif
}

#endif
