// The library's one trace routine: every stage reports through it.
#ifndef TINTARA_TRACE_DEBUGTRACE_H
#define TINTARA_TRACE_DEBUGTRACE_H

#if defined(__GNUC__)
#define TINTARA_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TINTARA_PRINTF_LIKE(fmt, args)
#endif

// Formats the message (printf rules) and sends one line, "\nTintara.dll:
// <message> <<tick>>", to the trace sink. Over-long text is cut to fit.
void DebugTrace(const char *format, ...) TINTARA_PRINTF_LIKE(1, 2);

#endif
