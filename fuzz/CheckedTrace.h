// Silences the trace while fuzzing, and checks every line on the way: a line
// must fit the 512-byte buffers and have the fixed form.
#ifndef TINTARA_FUZZ_CHECKEDTRACE_H
#define TINTARA_FUZZ_CHECKEDTRACE_H

namespace tintara::fuzz {

// Installs the discarding, checking sink once per process.
void SilenceTrace();

} // namespace tintara::fuzz

#endif
