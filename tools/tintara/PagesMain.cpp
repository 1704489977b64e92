// tintara_pages DIR: writes the program's manual pages (man1/) and shell
// completions (bash/tintara, zsh/_tintara) into DIR, from the command rows.
#include <cstdio>
#include <string>

#include "CommandPages.h"

namespace {

bool Write(const std::string &path, const std::string &text) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    // A file that did not open skips both fwrite and fclose through these && tests and counts as
    // failed.
    const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close runs even after a short write, and its result counts because buffered data may
    // reach the disk only here.
    const bool closed = file && std::fclose(file) == 0;
    if (!written || !closed)
        std::fprintf(stderr, "tintara_pages: cannot write %s\n", path.c_str());
    return written && closed;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tintara_pages DIR VERSION (DIR holding man1/, bash/ and zsh/)\n");
        return 2;
    }
    const std::string dir = argv[1], version = argv[2];
    using namespace tintara::cli;
    bool ok = Write(dir + "/man1/tintara.1", ProgramManPage(version));
    // Write stands left of && ok, so one failed page does not keep the later ones from being
    // tried, yet the failure still reaches the exit code.
    for (const CommandRow *row : Commands())
        ok = Write(dir + "/man1/tintara-" + row->name + ".1", CommandManPage(*row, version)) && ok;
    ok = Write(dir + "/bash/tintara", BashCompletion()) && ok;
    ok = Write(dir + "/zsh/_tintara", ZshCompletion()) && ok;
    return ok ? 0 : 1;
}
