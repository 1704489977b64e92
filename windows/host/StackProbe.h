// 32-bit x86 only: calls a function with arguments pushed by hand and
// measures how many bytes of them the function removed from the stack. A
// __stdcall function removes all of its own (4 per 32-bit argument); a
// __cdecl one removes none.
#ifndef TINTARA_WINDOWS_STACKPROBE_H
#define TINTARA_WINDOWS_STACKPROBE_H

#include <cstdint>

#if defined(__i386__)
#define TINTARA_HAVE_STACK_PROBE 1

extern "C" {
// Pushes args[count - 1] .. args[0], calls fn with the stack pointer lowered
// by a further misalign bytes (so the callee starts at another alignment than
// a compiler would give it, as under hosts that keep only 4-byte alignment),
// stores in *removed the bytes by which the call raised the stack pointer,
// and returns what fn returned in EAX.
std::uint32_t TintaraProbeCall(const void *fn, const std::uint32_t *args, std::uint32_t count,
                               std::uint32_t misalign, std::int32_t *removed);
}
#endif

#endif
