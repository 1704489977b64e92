"""The README's snippets are what they claim to be: a code block introduced
by a line naming a file of examples/ is that file, byte for byte, and every
profile shown passes `tintara lint` as it stands (copied as it is, a
snippet must give no warning).

    CheckReadme.py README.md SOURCE_DIR [TINTARA_PROGRAM]
"""
import pathlib
import re
import subprocess
import sys
import tempfile


def blocks(text):
    """(language, body, the line before the block's opening) of each fenced block."""
    lines = text.split("\n")
    found, i = [], 0
    while i < len(lines):
        opening = re.match(r"^```(\w*)$", lines[i])
        if opening:
            end = lines.index("```", i + 1)
            before = next((line for line in reversed(lines[:i]) if line.strip()), "")
            found.append((opening.group(1), "\n".join(lines[i + 1:end]) + "\n", before))
            i = end + 1
        else:
            i += 1
    return found


def main():
    readme, root = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    program = sys.argv[3] if len(sys.argv) > 3 else None
    faults, claimed, linted = [], 0, 0
    for language, body, before in blocks(readme.read_text()):
        named = re.search(r"`(examples/[\w./-]+)`[^`]*:\s*$", before)
        if named:
            claimed += 1
            if (root / named.group(1)).read_text() != body:
                faults.append("%s: the block after '%s' is not %s" % (readme.name, before.strip(), named.group(1)))
        if language == "ini" and program:
            linted += 1
            with tempfile.TemporaryDirectory() as scratch:
                profile = pathlib.Path(scratch) / "snippet.ini"
                profile.write_text(body)
                run = subprocess.run([program, "lint", str(profile)], capture_output=True, text=True)
                if run.returncode != 0 or run.stdout or run.stderr:
                    faults.append("%s: the profile after '%s' does not pass lint:\n%s%s"
                                  % (readme.name, before.strip(), run.stdout, run.stderr))
    if claimed < 2 or (program and linted < 1):
        faults.append("%s: %d blocks name their file and %d profiles were linted; the README shows more"
                      % (readme.name, claimed, linted))
    for fault in faults:
        print(fault)
    print("%d passed, %d failed" % (claimed + linted - len(faults), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
