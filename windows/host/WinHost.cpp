// The Windows test host: loads Tintara.dll as a scanner driver does and
// checks its exports, calling convention, trace and pixels.
//
// Usage: tintara_win_host [data folder]
// The data folder (default: "data" beside the program) holds what the Linux
// library wrote (tintara_win_testdata); Tintara.dll is loaded from the
// program's own folder.
#include <windows.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DebugOutputCapture.h"
#include "HostCheck.h"
#include "LoadedLibrary.h"
#include "Replay.h"
#include "StackProbe.h"

namespace tintara::host {
namespace {

using Lines = std::vector<std::string>;

// Gives the folder without a trailing separator, so callers append "\\data" or "\\Tintara.dll":
// "C:\\t\\host.exe" becomes "C:\\t". A path with no separator gives ".", the current folder.
std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD len = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // The length comes from the call, not from a terminating NUL. A failed call returns 0, which
    // makes the string empty and the result ".".
    std::string folder(path, len);
    std::size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

// Splits a line "\nTintara.dll: <message> <<tick>>" into message and tick;
// false when the line is not of that form.
bool SplitLine(const std::string &line, std::string &message, unsigned long &tick) {
    static const char prefix[] = "\nTintara.dll: ";
    // The NUL that sizeof counts is left out, which leaves 14 characters, the newline and the
    // final space included.
    const std::size_t prefixLen = sizeof prefix - 1;
    // The shortest accepted line is 17 characters: the prefix and "<5>" with an empty message. An
    // empty line already fails the comparison, so back() is not reached on it.
    if (line.compare(0, prefixLen, prefix) != 0 || line.size() < prefixLen + 3 || line.back() != '>')
        return false;
    // The search runs from the end, so a message that itself contains " <" stays whole and the
    // last bracket is taken as the tick.
    std::size_t open = line.rfind(" <");
    // For an empty message the prefix's own last space, at index 13, is the space of " <";
    // anything earlier lies inside the prefix.
    if (open == std::string::npos || open < prefixLen - 1)
        return false;
    // Skips the two characters of " <" and drops the final '>'. With the message "Out" and tick
    // 123 the line has 23 characters and open is 17, so three characters are taken from index 19.
    const std::string digits = line.substr(open + 2, line.size() - open - 3);
    // strtoul would accept leading blanks, a sign or trailing text, so the digits are checked
    // before the conversion.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    tick = std::strtoul(digits.c_str(), nullptr, 10);
    // With open at 13 the subtraction would wrap to a huge length and return the tick as the
    // message, hence the separate empty case.
    message = open >= prefixLen ? line.substr(prefixLen, open - prefixLen) : std::string();
    return true;
}

// A captured line begins with a newline; writing it as \n keeps a failure report on one line.
// Other characters pass unchanged.
std::string Printable(const std::string &text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Checks that the captured lines are, in order, exactly the expected
// messages, each in the line form and stamped with a tick taken during the
// call.
void ExpectTrace(CheckRun &run, const Lines &lines, const Lines &expected, DWORD before, DWORD after) {
    // A wrong count is reported but does not end the check: the lines that did arrive are still
    // compared, which shows where the two lists part.
    run.Expect(lines.size() == expected.size(), "%zu trace lines, expected %zu", lines.size(),
               expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string message;
        unsigned long tick = 0;
        // A malformed line yields neither message nor tick, so the two checks below are skipped
        // for it.
        if (!run.Expect(SplitLine(lines[i], message, tick), "line %zu is not of the trace form: \"%s\"", i,
                        Printable(lines[i]).c_str()))
            continue;
        // Surplus lines have no counterpart in expected; the placeholder avoids reading past its
        // end and gives the report something to print.
        const char *want = i < expected.size() ? expected[i].c_str() : "(no more lines)";
        run.Expect(message == want, "line %zu reads \"%s\", expected \"%s\"", i, message.c_str(), want);
        // The clock is the system's: DWORD arithmetic also covers a wrap.
        run.Expect(static_cast<DWORD>(tick - before) <= static_cast<DWORD>(after - before),
                   "line %zu has tick %lu outside the call's [%lu, %lu]", i, tick,
                   static_cast<unsigned long>(before), static_cast<unsigned long>(after));
    }
}

// Index i ties three things together: the name kExportNames[i], the ordinal i + 1 and the argument
// size kArgumentBytes[i]. Reordering one of the tables breaks the others.
void TestExportTable(CheckRun &run, HMODULE module) {
    run.Begin("exports: seven names and ordinals 1 to 7 give the same functions, the handle API follows");
    for (int i = 0; i < 7; ++i) {
        FARPROC byName = GetProcAddress(module, kExportNames[i]);
        // GetProcAddress takes a small integer in place of the name pointer as an ordinal; the
        // macro does that packing.
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
        run.Expect(byName != nullptr, "%s not found by name", kExportNames[i]);
        run.Expect(byOrdinal != nullptr, "ordinal %d not found", i + 1);
        run.Expect(byName == byOrdinal, "%s and ordinal %d are different addresses", kExportNames[i], i + 1);
        // Two names bound to one function could still agree with their ordinals, so each new name
        // is also compared with the earlier ones, 21 pairs in all.
        for (int j = 0; j < i; ++j)
            run.Expect(byName != GetProcAddress(module, kExportNames[j]), "%s and %s share an address",
                       kExportNames[i], kExportNames[j]);
        // Hosts look the functions up by their plain names only.
        char decorated[64];
        // This is the 32-bit __stdcall decoration, the name followed by its argument bytes: four
        // 4-byte arguments give "@16".
        std::snprintf(decorated, sizeof decorated, "%s@%u", kExportNames[i], kArgumentBytes[i]);
        run.Expect(GetProcAddress(module, decorated) == nullptr, "decorated name %s is exported", decorated);
        std::snprintf(decorated, sizeof decorated, "_%s", kExportNames[i]);
        run.Expect(GetProcAddress(module, decorated) == nullptr, "name %s is exported", decorated);
    }
    // The handle API follows at ordinals 8 on, and nothing after it.
    static const char *const kHandleNames[] = {
        "tintara_engine_open",  "tintara_engine_open_text", "tintara_engine_close", "tintara_correct8",
        "tintara_correct16",    "tintara_engine_flags",     "tintara_engine_terms", "tintara_engine_model",
        "tintara_engine_space", "tintara_engine_table",     "tintara_version"};
    // The eleven names take ordinals 8 to 18 in the order of the array, so a new function belongs
    // at its end.
    int ordinal = 8;
    for (const char *name : kHandleNames) {
        FARPROC byName = GetProcAddress(module, name);
        // Needed beside the ordinal comparison below, because two failed lookups are both null and
        // would compare equal.
        run.Expect(byName != nullptr, "%s not found by name", name);
        run.Expect(byName == GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), "%s is not ordinal %d", name,
                   ordinal);
        ++ordinal;
    }
    // The loop has left ordinal at 19, one past the last handle function.
    run.Expect(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) == nullptr, "an ordinal %d is exported", ordinal);
    run.End();
}

// Both engines refuse every pass until a profile is named; a refused pass
// leaves the buffer as it was.
void TestRefusedBeforeActivation(CheckRun &run, DebugOutputCapture &capture, const TintaraApi &api) {
    // Depends on running before any test that activates a profile in this load of the library;
    // main keeps that order.
    run.Begin("trace: a pass before any activation is refused on both engines");
    // One line of two pixels with three samples each. The values all differ, so swapped samples
    // would show as well as changed ones.
    std::uint8_t pixels8[6] = {10, 20, 30, 40, 50, 60};
    std::uint16_t pixels16[6] = {1000, 2000, 3000, 40000, 50000, 60000};
    const std::uint8_t copy8[6] = {10, 20, 30, 40, 50, 60};
    const std::uint16_t copy16[6] = {1000, 2000, 3000, 40000, 50000, 60000};
    // Drops lines left by earlier calls, so that the next Take holds just those of the pass under
    // test.
    capture.Take();

    DWORD before = GetTickCount();
    run.Expect(api.TintaraFun(pixels8, 1, 2, 0) == 0, "TintaraFun did not return 0");
    // The texts are compared character for character, so "FASLE" must stay spelled as the library
    // sends it. Take and GetTickCount may be evaluated in either order; both come after the pass
    // has returned, so the end tick is late enough.
    ExpectTrace(run, capture.Take(),
                {"reflective do 24bit color match", "In TintaraFun", "Out TintaraFun Return FASLE",
                 "Tintara Table Not Ready"},
                before, GetTickCount());

    before = GetTickCount();
    run.Expect(api.PosTintaraFun30_36(pixels16, 1, 2, 1) == 0, "PosTintaraFun30_36 did not return 0");
    // Both engines trace the same inner name, without "Pos"; the first line is what tells them
    // apart.
    ExpectTrace(run, capture.Take(),
                {"Positive do 48bit color match", "In TintaraFun30_36", "Out TintaraFun30_36 Return FASLE",
                 "Tintara Table Not Ready"},
                before, GetTickCount());

    // These two calls complete the four passes for the buffer check; their trace is discarded,
    // since its form was checked above.
    run.Expect(api.PosTintaraFun(pixels8, 1, 2, 0) == 0, "PosTintaraFun did not return 0");
    run.Expect(api.TintaraFun30_36(pixels16, 1, 2, 0) == 0, "TintaraFun30_36 did not return 0");
    capture.Take();
    // By now each buffer has been through two refused passes, one on each engine.
    run.Expect(std::memcmp(pixels8, copy8, sizeof copy8) == 0, "a refused 8-bit pass changed the buffer");
    run.Expect(std::memcmp(pixels16, copy16, sizeof copy16) == 0, "a refused 16-bit pass changed the buffer");
    run.End();
}

void TestNullBufferAndDoSomething(CheckRun &run, DebugOutputCapture &capture, const TintaraApi &api) {
    // No profile is active yet when main calls this, so the expected text also shows that the null
    // check comes before the one for a ready table.
    run.Begin("trace: a null buffer is refused; DoSomething traces nothing");
    capture.Take();
    DWORD before = GetTickCount();
    run.Expect(api.TintaraFun30_36(nullptr, 1, 1, 0) == 0, "TintaraFun30_36(NULL) did not return 0");
    run.Expect(api.PosTintaraFun(nullptr, 1, 1, 0) == 0, "PosTintaraFun(NULL) did not return 0");
    // One Take collects the lines of both calls, three from each in call order, so the start tick
    // was read before the first.
    ExpectTrace(run, capture.Take(),
                {"reflective do 48bit color match", "In TintaraFun30_36", "Scan data is NULL",
                 "Positive do 24bit color match", "In TintaraFun", "Scan data is NULL"},
                before, GetTickCount());
    // Zero, a negative number and the largest 32-bit signed value.
    api.DoSomething(0);
    api.DoSomething(-1);
    api.DoSomething(0x7FFFFFFF);
    Lines after = capture.Take();
    run.Expect(after.empty(), "DoSomething traced %zu lines", after.size());
    run.End();
}

void TestActivationTrace(CheckRun &run, DebugOutputCapture &capture, const TintaraApi &api) {
    // Leaves the positive engine active and the reflective one not ready. Later tests activate the
    // profiles they need themselves.
    run.Begin("trace: a successful activation, then a failed one and the refused pass");
    capture.Take();
    DWORD before = GetTickCount();
    // The name is relative and is found because main has made the data folder the current one.
    api.SetPosTintaraFileName("example.ini");
    ExpectTrace(run, capture.Take(),
                {"Positive set color match Profile", "In SetTintaraFileName",
                 "Color Match Profile Name =example.ini", "Class Init:Data Matrix Alloc Successfully",
                 "Load Color match data", "In LoadTintaraData", "OpenFile Success!", "Out LoadTintaraData",
                 "Load Color Match Data Successfully", "Prepare Color Match Table", "In PrepareLinearTable",
                 "Out PrepareLinearTable", "Out SetTintaraFileName"},
                before, GetTickCount());

    std::uint8_t pixels[3] = {128, 128, 128};
    before = GetTickCount();
    run.Expect(api.PosTintaraFun(pixels, 1, 1, 0) == 1, "PosTintaraFun after activation did not return 1");
    ExpectTrace(run, capture.Take(),
                {"Positive do 24bit color match", "In TintaraFun", "Out TintaraFun Return TRUE"}, before,
                GetTickCount());

    before = GetTickCount();
    // The call gives no result to test. The failure shows in the trace, which goes from "OpenFile
    // Failed!" straight to the closing line without preparing a table, and in the pass that
    // follows.
    api.SetTintaraFileName("no such profile.ini");
    ExpectTrace(run, capture.Take(),
                {"reflective set color match Profile", "In SetTintaraFileName",
                 "Color Match Profile Name =no such profile.ini", "Class Init:Data Matrix Alloc Successfully",
                 "Load Color match data", "In LoadTintaraData", "OpenFile Failed!", "Out SetTintaraFileName"},
                before, GetTickCount());

    before = GetTickCount();
    run.Expect(api.TintaraFun(pixels, 1, 1, 0) == 0, "TintaraFun after a failed activation did not return 0");
    ExpectTrace(run, capture.Take(),
                {"reflective do 24bit color match", "In TintaraFun", "Out TintaraFun Return FASLE",
                 "Tintara Table Not Ready"},
                before, GetTickCount());
    run.End();
}

// Stack offsets to call at: every 4-byte step below a 64-byte boundary on
// 32-bit x86, every 16-byte one on x86-64 (which keeps 16-byte alignment at
// calls). Vector code in the library must work at each.
#if defined(__i386__)
constexpr unsigned kShiftStep = 4;
#else
// TintaraShiftedCall subtracts the shift from a 64-byte boundary, so a smaller step would break
// the 16-byte alignment the calling convention demands.
constexpr unsigned kShiftStep = 16;
#endif
// Gives 16 offsets, 0 to 60, on 32-bit x86 and 4 offsets, 0 to 48, on x86-64.
constexpr unsigned kShiftCount = 64 / kShiftStep;

// Common result of the two probes, so a test can be written once for both processors.
struct ShiftedCall {
    std::uint32_t result; // what the function returned in EAX
    std::int32_t removed; // bytes of arguments removed; 32-bit x86 only
};

// Calls fn with up to four 32-bit or pointer arguments, the stack shift bytes
// below a 64-byte boundary.
ShiftedCall CallShifted(const void *fn, const std::vector<std::uintptr_t> &args, unsigned shift) {
#if defined(__i386__)
    std::uint32_t words[4] = {};
    for (std::size_t i = 0; i < args.size() && i < 4; ++i)
        words[i] = static_cast<std::uint32_t>(args[i]);
    // Overwritten by the probe; a correct call does not produce a negative count.
    std::int32_t removed = -1;
    // The probe's own frame is not 64-byte aligned: the offsets still cover
    // every residue.
    std::uint32_t result =
        TintaraProbeCall(fn, words, static_cast<std::uint32_t>(args.size()), shift, &removed);
    return {result, removed};
#else
    // The x86-64 probe loads all four argument registers whatever the number of arguments, so the
    // array has four entries and the unused ones are 0.
    std::uint64_t words[4] = {};
    for (std::size_t i = 0; i < args.size() && i < 4; ++i)
        words[i] = args[i];
    // The upper half of RAX is unspecified for a 32-bit result and is cut off. For an address the
    // low half is enough to tell its alignment.
    return {static_cast<std::uint32_t>(TintaraShiftedCall(fn, words, shift)), 0};
#endif
}

// Only the number is kept, so the buffer or text must outlive the call that receives it.
std::uintptr_t Arg(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

#if defined(__i386__)
// Known conventions, to show the probe tells them apart.
std::int32_t __cdecl CdeclDifference(std::int32_t a, std::int32_t b) { return a - b; }
std::int32_t __stdcall StdcallDifference(std::int32_t a, std::int32_t b) { return a - b; }

// Every export must remove exactly its own arguments, whatever the
// alignment of the stack it is called on.
void TestStdcall(CheckRun &run, const TintaraApi &api, DebugOutputCapture &capture) {
    run.Begin("stdcall: each function removes its own arguments, at any stack alignment");
    // Subtraction also shows the argument order: 50 - 8 gives 42, while swapped arguments would
    // give -42.
    ShiftedCall cdeclCall = CallShifted(reinterpret_cast<const void *>(&CdeclDifference), {50, 8}, 0);
    ShiftedCall stdcallCall = CallShifted(reinterpret_cast<const void *>(&StdcallDifference), {50, 8}, 0);
    run.Expect(cdeclCall.removed == 0 && cdeclCall.result == 42,
               "probe: a cdecl function removed %d bytes, gave %u", static_cast<int>(cdeclCall.removed),
               cdeclCall.result);
    // Two 4-byte arguments make the 8 bytes a __stdcall function must remove.
    run.Expect(stdcallCall.removed == 8 && stdcallCall.result == 42,
               "probe: a stdcall function removed %d bytes, gave %u", static_cast<int>(stdcallCall.removed),
               stdcallCall.result);

    static const char profile[] = "example.ini";
    // 192 samples, exactly what both shapes used below need: 4 lines of 16 pixels and 16 lines of
    // 4, three samples each.
    std::uint8_t pixels8[3 * 64] = {};
    std::uint16_t pixels16[3 * 64] = {};
    // hasResult is false for functions returning void, after which EAX holds nothing meaningful.
    struct Call {
        const void *fn;
        std::vector<std::uintptr_t> args;
        bool hasResult;
        std::uint32_t result;
    };
    // The order must be that of kExportNames and kArgumentBytes, which are read with the same
    // index. It also puts the activation of each engine before its passes, which would otherwise
    // return 0.
    const Call calls[7] = {
        {reinterpret_cast<const void *>(api.SetTintaraFileName), {Arg(profile)}, false, 0},
        {reinterpret_cast<const void *>(api.TintaraFun), {Arg(pixels8), 4, 16, 0}, true, 1},
        {reinterpret_cast<const void *>(api.TintaraFun30_36), {Arg(pixels16), 4, 16, 1}, true, 1},
        {reinterpret_cast<const void *>(api.SetPosTintaraFileName), {Arg(profile)}, false, 0},
        {reinterpret_cast<const void *>(api.PosTintaraFun), {Arg(pixels8), 16, 4, 0x10000}, true, 1},
        {reinterpret_cast<const void *>(api.PosTintaraFun30_36), {Arg(pixels16), 16, 4, 0}, true, 1},
        {reinterpret_cast<const void *>(api.DoSomething), {12345}, false, 0},
    };
    // The activations are repeated at every offset too, so loading a profile is tried on each
    // alignment and not just the passes.
    for (unsigned k = 0; k < kShiftCount; ++k) {
        const unsigned shift = k * kShiftStep;
        for (int i = 0; i < 7; ++i) {
            const Call &call = calls[i];
            ShiftedCall done = CallShifted(call.fn, call.args, shift);
            run.Expect(done.removed == static_cast<std::int32_t>(kArgumentBytes[i]),
                       "%s removed %d bytes of arguments, expected %u (stack offset %u)", kExportNames[i],
                       static_cast<int>(done.removed), kArgumentBytes[i], shift);
            if (call.hasResult)
                run.Expect(done.result == call.result, "%s returned %u, expected %u (stack offset %u)",
                           kExportNames[i], done.result, call.result, shift);
        }
    }
    capture.Take();
    run.End();
}
#endif

// Where a called function's frame lies, to show the offsets reach every
// alignment.
__attribute__((noinline)) std::uintptr_t FrameAddress() {
    // The frame address moves by the same number of bytes as the caller's stack pointer, so its
    // remainder modulo 64 reveals the alignment the callee got.
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// The passes give the same pixels however the host's stack is aligned. The
// buffers are long enough for the vector kernels, with a partial tail.
void TestStackAlignment(CheckRun &run, const TintaraApi &api, DebugOutputCapture &capture) {
    run.Begin("stack: the four passes give the same pixels at every stack alignment");
    bool seen[kShiftCount] = {};
    // The remainder modulo 64 divided by the step gives the slot: 48 with a step of 16 marks
    // seen[3].
    for (unsigned k = 0; k < kShiftCount; ++k)
        seen[CallShifted(reinterpret_cast<const void *>(&FrameAddress), {}, k * kShiftStep).result % 64 /
             kShiftStep] = true;
    // A gap here would mean that the comparisons below could pass without having tried that
    // alignment.
    for (unsigned k = 0; k < kShiftCount; ++k)
        run.Expect(seen[k], "probe: no call had its frame at %u bytes past a 64-byte boundary",
                   k * kShiftStep);

    // Both files come from the data writer, with 35 and 10 terms per channel. They replace
    // whatever the earlier tests left active.
    api.SetTintaraFileName("t35.ini");
    api.SetPosTintaraFileName("t10.ini");
    constexpr std::uint32_t kLines = 3;
    // 67 is 64 + 3, so groups of 4, 8 or 16 pixels leave three over on a line. Three lines make
    // 201 pixels and 603 samples.
    constexpr std::uint32_t kPixels = 67;
    constexpr std::size_t kSamples = 3 * kLines * kPixels;
    std::vector<std::uint8_t> input8(kSamples);
    std::vector<std::uint16_t> input16(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        // The cast keeps the low byte: i = 10 gives 370 + 1 = 371, stored as 115.
        input8[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
        // The product is formed before the shift, and bits 8 to 23 of it are kept; i = 1 gives
        // 0x3779. These bits are the same whether size_t wraps at 32 bits or not, so both builds
        // use equal samples.
        input16[i] = static_cast<std::uint16_t>(i * 2654435761u >> 8);
    }
    struct Pass {
        const char *name;
        const void *fn;
        bool wide;
    };
    // The order matters twice: the chain of typed calls below selects by the same index, and its
    // parity sets the order argument, 0 for the reflective passes and 1 for the positive ones.
    const Pass passes[4] = {
        {"TintaraFun", reinterpret_cast<const void *>(api.TintaraFun), false},
        {"PosTintaraFun", reinterpret_cast<const void *>(api.PosTintaraFun), false},
        {"TintaraFun30_36", reinterpret_cast<const void *>(api.TintaraFun30_36), true},
        {"PosTintaraFun30_36", reinterpret_cast<const void *>(api.PosTintaraFun30_36), true},
    };
    for (int p = 0; p < 4; ++p) {
        const Pass &pass = passes[p];
        const std::int32_t order = p % 2;
        // The reference: a call through the typed pointer, on the stack the
        // compiler gives it.
        std::vector<std::uint8_t> want8 = input8;
        std::vector<std::uint16_t> want16 = input16;
        std::int32_t wantResult = 0;
        if (p == 0)
            wantResult = api.TintaraFun(want8.data(), kLines, kPixels, order);
        else if (p == 1)
            wantResult = api.PosTintaraFun(want8.data(), kLines, kPixels, order);
        else if (p == 2)
            wantResult = api.TintaraFun30_36(want16.data(), kLines, kPixels, order);
        else
            wantResult = api.PosTintaraFun30_36(want16.data(), kLines, kPixels, order);
        // A refused pass leaves its buffer unchanged, and equal unchanged buffers would pass the
        // comparison below. The result has to be 1 for that comparison to mean anything.
        run.Expect(wantResult == 1, "%s returned %d", pass.name, static_cast<int>(wantResult));
        for (unsigned k = 0; k < kShiftCount; ++k) {
            const unsigned shift = k * kShiftStep;
            // The passes write in place, so every offset starts from a fresh copy of the input.
            std::vector<std::uint8_t> got8 = input8;
            std::vector<std::uint16_t> got16 = input16;
            const void *buffer = pass.wide ? static_cast<const void *>(got16.data()) : got8.data();
            ShiftedCall done = CallShifted(
                pass.fn, {Arg(buffer), kLines, kPixels, static_cast<std::uintptr_t>(order)}, shift);
            run.Expect(done.result == 1, "%s returned %u at stack offset %u", pass.name, done.result, shift);
            run.Expect(pass.wide ? got16 == want16 : got8 == want8, "%s gave other pixels at stack offset %u",
                       pass.name, shift);
        }
    }
    capture.Take();
    run.End();
}

// Profiles and samples are read the same whatever locale the host has set:
// a comma as decimal point must not change a single result.
void TestCommaLocale(CheckRun &run, const TintaraApi &api) {
    // Runtimes differ in the spellings they accept; the first one that works is used.
    const char *locales[] = {"German_Germany.1252", "de-DE", "German"};
    const char *chosen = nullptr;
    for (const char *name : locales) {
        // setlocale returns null for an unknown name and leaves the current locale alone, so the
        // next spelling can be tried.
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    const char *point = chosen ? std::localeconv()->decimal_point : ".";
    // A locale that was accepted but keeps the point would prove nothing, so it counts as a
    // failure as well.
    if (!chosen || std::strcmp(point, ",") != 0) {
        run.Begin("locale: pixels under a host locale with a decimal comma");
        run.Expect(false, "the host could not set a locale with a decimal comma");
        run.End();
        std::setlocale(LC_ALL, "C");
        return;
    }
    ReplayCasesAsOne(run, api, std::string("locale: pixels under the host locale ") + chosen);
    // The locale belongs to the whole process; going back to "C" keeps it from reaching the tests
    // that follow.
    std::setlocale(LC_ALL, "C");
}

// Called with no other reference to the library held.
void TestReload(CheckRun &run, DebugOutputCapture &capture, const char *dll) {
    // Windows counts the loads of a module, and one further reference would keep the old engines
    // alive. That is why main calls this after its own LoadedLibrary has gone out of scope.
    run.Begin("lifetime: after unloading, a new load starts with both engines not ready");
    std::uint8_t pixels[3] = {1, 2, 3};
    {
        LoadedLibrary first(dll);
        run.Expect(first.Complete(), "Tintara.dll did not load");
        if (first.Complete()) {
            // Both engines are made ready, so state surviving the unload would show in the second
            // half.
            first.Api().SetTintaraFileName("example.ini");
            first.Api().SetPosTintaraFileName("example.ini");
            run.Expect(first.Api().TintaraFun(pixels, 1, 1, 0) == 1, "activated TintaraFun did not run");
        }
    }
    // GetModuleHandleA adds no reference, so asking does not itself keep the library loaded.
    run.Expect(GetModuleHandleA("Tintara.dll") == nullptr, "Tintara.dll stayed loaded after FreeLibrary");
    {
        LoadedLibrary second(dll);
        run.Expect(second.Complete(), "Tintara.dll did not load again");
        if (second.Complete()) {
            // A result of 1 would mean that the profile activated before the unload had survived
            // it.
            run.Expect(second.Api().TintaraFun(pixels, 1, 1, 0) == 0, "reflective engine ready after reload");
            run.Expect(second.Api().PosTintaraFun(pixels, 1, 1, 0) == 0,
                       "positive engine ready after reload");
        }
    }
    capture.Take();
    run.End();
}

} // namespace
} // namespace tintara::host

// Runs the tests in an order they rely on: capture before load, refusals before the first
// activation, and the reload after the main reference is gone. Failed checks are gathered in run,
// whose Finish supplies the exit code.
int main(int argc, char **argv) {
    using namespace tintara::host;
    // Console output unbuffered enough to survive a crash of the library.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    CheckRun run;
    const std::string dataFolder = argc > 1 ? argv[1] : ProgramFolder() + "\\data";
    // Built from the program's full path, so the change of current folder below does not affect
    // it.
    const std::string dll = ProgramFolder() + "\\Tintara.dll";

    // Created before the library is loaded, so that lines sent during loading are caught too, and
    // destroyed after the inner block has released the library.
    DebugOutputCapture capture;
    run.Begin("setup: debug output capture and data folder");
    run.Expect(capture.Installed(), "vectored exception handler not installed");
    // Must come before the tests, which name profiles and recorded cases relative to this folder.
    run.Expect(SetCurrentDirectoryA(dataFolder.c_str()) != 0, "cannot enter data folder %s",
               dataFolder.c_str());
    run.End();

    {
        // The enclosing block limits how long this reference is held; api below is valid only
        // inside it.
        LoadedLibrary library(dll.c_str());
        run.Begin("load: LoadLibraryA finds Tintara.dll and its seven names");
        run.Expect(library.Module() != nullptr, "LoadLibraryA(%s) failed, error %lu", dll.c_str(),
                   static_cast<unsigned long>(GetLastError()));
        run.Expect(library.Complete(), "not every function was found by name");
        // Taken before any exported function is called, so whatever is here was sent while
        // loading.
        Lines atLoad = capture.Take();
        run.Expect(atLoad.empty(), "loading traced %zu lines, the first \"%s\"", atLoad.size(),
                   atLoad.empty() ? "" : Printable(atLoad[0]).c_str());
        run.End();
        // The tests call through the function pointers without checking them, so an incomplete set
        // ends the run here, the reload test included.
        if (!library.Complete())
            return run.Finish();

        const TintaraApi &api = library.Api();
        TestExportTable(run, library.Module());
        // Has to stay ahead of TestActivationTrace, the first test here to activate a profile.
        TestRefusedBeforeActivation(run, capture, api);
        TestNullBufferAndDoSomething(run, capture, api);
        TestActivationTrace(run, capture, api);
#if defined(__i386__)
        TestStdcall(run, api, capture);
#endif
        TestStackAlignment(run, api, capture);
        ReplayCases(run, api, "pixels: ");
        // Replays the same recorded calls as the line above, this time under a decimal comma and
        // reported as one case.
        TestCommaLocale(run, api);
        capture.Take();
    }
    TestReload(run, capture, dll.c_str());
    return run.Finish();
}
