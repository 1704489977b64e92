// tintara serve: the profile maker's page, which is the Python module's
// (python3 -m tintara.serve); the program starts it with the options given.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "CommandRow.h"

namespace tintara::cli {

namespace {

struct ServeRequest : RequestBase {
    // Values stay as the text given, with no number check here; an empty one means the option is
    // left out of the Python command line.
    std::string host, port, maxUpload, fitThreads;
};

// The interpreter that has the tintara package: TINTARA_PYTHON, else python3.
std::string Interpreter() {
    // A variable that is set but empty counts as unset, so python3 is used then too.
    const char *given = std::getenv("TINTARA_PYTHON");
    return given && *given ? given : "python3";
}

// Turns into the Python process where exec exists, and elsewhere waits for it and passes on its
// exit status. With only --port 9000 given, the command is python3 -m tintara.serve --port 9000.
int RunServe(const ServeRequest &request) {
    std::vector<std::string> args = {Interpreter(), "-m", "tintara.serve"};
    const std::pair<const char *, const std::string *> passed[] = {{"--host", &request.host},
                                                                   {"--port", &request.port},
                                                                   {"--max-upload", &request.maxUpload},
                                                                   {"--fit-threads", &request.fitThreads}};
    for (const auto &[name, value] : passed)
        if (!value->empty()) {
            args.push_back(name);
            args.push_back(*value);
        }
    // The pointers go into the strings of args, so args must be complete before this loop and stay
    // unchanged until the call.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // Both calls below find the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    // A successful exec discards this process's stdio buffers, so pending output has to go out
    // first.
    std::fflush(stdout);
#ifdef _WIN32
    const intptr_t status = _spawnvp(_P_WAIT, argv[0], argv.data());
    // With _P_WAIT the call returns the child's exit status, or -1 when it could not be started,
    // which falls through to the message.
    if (status >= 0)
        return int(status);
#else
    // This returns only on failure; reaching the message below therefore means that the
    // interpreter was not started.
    execvp(argv[0], argv.data());
#endif
    std::fprintf(stderr,
                 "tintara: serve: %s could not be started; the page needs Python with the tintara "
                 "package, FastAPI and uvicorn (docs/python.md; TINTARA_PYTHON names the interpreter)\n",
                 argv[0]);
    return kExitFailure;
}

bool CheckServe(ServeRequest &, std::vector<std::string> operands, std::string &error) {
    if (!operands.empty()) {
        error = "serve takes no files: they are dropped on the page";
        return false;
    }
    return true;
}

} // namespace

const CommandRow &ServeCommand() {
    using R = ServeRequest;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const CommandRow row = MakeCommandRow<R>({
        "serve",
        "a page for making a profile from a chart scan",
        "usage: tintara serve [--host H] [--port N] [--max-upload MB] [--fit-threads N]\n",
        "A page in the browser for making a profile from the scan of a chart:\n"
        "drop the scan and its reference, see where the chart was found and\n"
        "measured, move its corners, fit, download the profile. It runs on this\n"
        "machine (python3 -m tintara.serve) and prints the address to open.\n",
        {
            Text({"--host"}, "H",
                 "the address to listen on (default 127.0.0.1, this\nmachine only); any other "
                 "opens the page only with the\ntoken in the address printed",
                 &R::host),
            Text({"--port"}, "N", "the port (default 8765; 0: any free one)", &R::port),
            Text({"--max-upload"}, "MB", "the largest scan accepted, in MB (default 2048)", &R::maxUpload),
            Text({"--fit-threads"}, "N", "threads of a fit (default: the processors this\nprocess may use)",
                 &R::fitThreads),
            TraceOption<R>(),
        },
        CheckServe,
        RunServe,
    });
    return row;
}

} // namespace tintara::cli
