"""The batch's plan: the image files that the inputs (files, folders,
globs, @LISTs) name, each once, and the output each goes to below OUTDIR."""

import glob
import os
import re

from tintara.batch.manifest import make_entry


class Job:
    """One file to correct: absolute input and output paths."""

    def __init__(self, input, output):
        self.input = input
        self.output = output


def image_extensions():
    """The file-name extensions of the formats the image library reads (lower
    case, with the dot), from the compiled module's own list."""
    import tintara

    return tuple(extension for extensions in tintara.formats().values() for extension in extensions)


def _is_image_name(name, extensions):
    return name.lower().endswith(extensions)


def _walk(directory, extensions, passed_over):
    """The image files below directory; the other files go to passed_over."""
    for root, dirs, files in os.walk(directory):
        # Hidden folders (.Trash-1000, .snapshot) are left out as hidden
        # files are: they hold no scans to correct.
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if name.startswith("."):
                continue
            if _is_image_name(name, extensions):
                yield os.path.join(root, name)
            else:
                passed_over.append(os.path.join(root, name))


def _glob(pattern):
    """glob.glob(pattern, recursive=True), except that "**" goes down real
    folders only, as a folder walk does: glob's own "**" follows links to
    folders, and one link to a folder above makes its matches endless."""
    parts = re.split(r"[\\/]", pattern) if os.altsep else pattern.split(os.sep)
    if "**" not in parts:
        return glob.glob(pattern)
    at = parts.index("**")
    head, rest = "/".join(parts[:at]), "/".join(parts[at + 1:])
    if at > 0 and head == "":
        head = "/"
    bases = glob.glob(head) if glob.has_magic(head) else [head or os.curdir]
    matches = set()
    for base in bases:
        for root, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            # A pattern that starts with "**" matches relative names, as glob's.
            shown = root if head else os.path.relpath(root)
            if rest:
                matches.update(_glob(os.path.join("" if shown == os.curdir else glob.escape(shown), rest)))
            else:
                matches.add(shown)
                matches.update(os.path.join(shown, name) for name in files if not name.startswith("."))
    return sorted(matches)


def _glob_anchor(pattern):
    """The folder a glob searches: its leading parts without wildcards."""
    parts = re.split(r"[\\/]", pattern) if os.altsep else pattern.split(os.sep)
    fixed = []
    for part in parts[:-1]:
        if glob.has_magic(part):
            break
        fixed.append(part)
    return "/".join(fixed) or (os.sep if pattern.startswith(os.sep) else os.curdir)


def expand_inputs(inputs, passed_over=None):
    """(list of (input, path relative to OUTDIR, the INPUT's file, folder or
    glob folder it was found from), list of errors). Files that folders and
    globs hold but that are not images are appended to passed_over, each as
    (path, the folder or glob folder it was found from)."""
    found, errors = [], []
    extensions = image_extensions()
    skipped = [] if passed_over is None else passed_over

    def add(item, from_list):
        if item.startswith("@") and not from_list:
            try:
                # Names that are not UTF-8 stay the file system's bytes.
                with open(item[1:], encoding="utf-8", errors="surrogateescape") as listing:
                    for line in listing:
                        line = line.strip()
                        if line and not line.startswith("#"):
                            add(line, True)
            except OSError as e:
                errors.append("%s: cannot read the list: %s" % (item[1:], e.strerror or e))
            return
        before = len(found)
        if os.path.isdir(item):
            passed = []
            for path in _walk(item, extensions, passed):
                found.append((path, os.path.relpath(path, item), item))
            skipped.extend((path, item) for path in passed)
            if len(found) == before:
                errors.append("%s: no image file in this folder" % item)
        elif os.path.isfile(item):
            found.append((item, os.path.basename(item), item))
        else:
            matches = sorted(_glob(item)) if glob.has_magic(item) else []
            if not matches:
                errors.append("%s: no such file or directory, and no file matches it" % item)
                return
            anchor = _glob_anchor(item)
            passed = []
            for match in matches:
                if os.path.isdir(match):
                    for path in _walk(match, extensions, passed):
                        found.append((path, os.path.relpath(path, match), anchor))
                elif _is_image_name(match, extensions):
                    found.append((match, os.path.basename(match), anchor))
                else:
                    passed.append(match)
            skipped.extend((path, anchor) for path in passed)
            if len(found) == before:
                errors.append("%s: no image file matches it" % item)

    for item in inputs:
        add(item, False)
    return found, errors


def plan_jobs(inputs, outdir, passed_over=None):
    """The jobs for inputs, each input once, the inputs refused because
    another input already has their output, and the errors of inputs that
    matched nothing: (jobs, refused entries, errors). The files passed over
    as not images are appended to passed_over, each once."""
    found_over = []
    found, errors = expand_inputs(inputs, found_over)
    jobs, refused, seen, outputs = [], [], set(), {}
    outdir = os.path.abspath(outdir)

    def earlier_result(source, origin):
        # An output folder inside an input folder holds results, not scans;
        # inputs inside the output folder (-o . scans) are still inputs.
        return inside(source, outdir) and not inside(os.path.abspath(origin), outdir)

    if passed_over is not None:
        shown = set()
        for path, origin in found_over:
            source = os.path.abspath(path)
            if source not in shown and not earlier_result(source, origin):
                shown.add(source)
                passed_over.append(path)
    for path, relative, origin in found:
        source = os.path.abspath(path)
        if source in seen or earlier_result(source, origin):
            continue
        seen.add(source)
        target = os.path.abspath(os.path.join(outdir, relative))
        if target == source:
            refused.append(make_entry(source, target, "failed",
                                      error="%s: the output would be the input itself" % source))
            continue
        if target in outputs:
            refused.append(make_entry(source, target, "failed",
                                      error="%s: already the output of %s" % (target, outputs[target])))
            continue
        outputs[target] = source
        jobs.append(Job(source, target))
    return jobs, refused, errors


def inside(path, folder):
    """Whether path is folder or below it (both absolute)."""
    return os.path.commonpath([path, folder]) == folder
