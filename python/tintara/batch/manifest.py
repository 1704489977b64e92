"""The results manifest: one JSON line per file as results arrive, read
back by a rerun to skip what is done, and the checksums its lines hold."""

import hashlib
import json
import os

MANIFEST_NAME = "tintara-batch.jsonl"


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            digest.update(block)
    return "sha256:" + digest.hexdigest()


def input_stamp(path):
    st = os.stat(path)
    return st.st_size, st.st_mtime_ns


def make_entry(input, output, status, seconds=0.0, size=None, checksum=None, error=None, pixels=None,
           input_bytes=None, input_mtime_ns=None, profile_checksum=None):
    # output_mtime_ns is the client's to fill in, once the output is in place.
    return {"input": input, "output": output, "status": status, "seconds": round(seconds, 6),
            "bytes": size, "checksum": checksum, "error": error, "pixels": pixels,
            "input_bytes": input_bytes, "input_mtime_ns": input_mtime_ns, "profile_checksum": profile_checksum,
            "output_mtime_ns": None}


def checksum_of_bytes(data):
    return "sha256:" + hashlib.sha256(data).hexdigest()


def read_manifest(path):
    """The last entry of every input in the manifest at path: {} when there
    is none. Lines that hold no entry (one cut short by an interrupted run,
    bytes that are not UTF-8, JSON nested beyond what Python parses, a value
    that is not an object with a text "input") are passed over. Raises
    OSError only, when the manifest exists but cannot be read."""
    entries = {}
    try:
        with open(path, "rb") as f:
            for raw in f:
                try:
                    entry = json.loads(raw.decode("utf-8"))
                except (ValueError, RecursionError):
                    continue
                if isinstance(entry, dict) and isinstance(entry.get("input"), str):
                    entries[entry["input"]] = entry
    except FileNotFoundError:
        pass
    return entries


def still_done(entry, job, profile_checksum, verify=False):
    """Whether entry records job as done and its output is still what was
    written, from an input that has not changed since, with a profile of the
    same content. The output is taken as written when its size and
    modification time are as recorded; only without a recorded time, with
    another time, or with verify is it read and its checksum compared (an
    archive on network storage would otherwise be read whole on every rerun)."""
    if not entry or entry.get("status") != "done" or entry.get("output") != job.output:
        return False
    if entry.get("profile_checksum") != profile_checksum:
        return False
    try:
        output = os.stat(job.output)
        if output.st_size != entry.get("bytes"):
            return False
        if entry.get("input_bytes") is not None and \
                input_stamp(job.input) != (entry.get("input_bytes"), entry.get("input_mtime_ns")):
            return False
        if not verify and entry.get("output_mtime_ns") is not None and \
                output.st_mtime_ns == entry["output_mtime_ns"]:
            return True
        return sha256_of(job.output) == entry.get("checksum")
    except OSError:
        return False


class ManifestFailure(Exception):
    """The manifest takes no more lines (its file system is full, say):
    nothing more can be recorded, so the batch stops."""


class Manifest:
    """The results manifest, appended to line by line as results arrive.
    Each line goes to the file in one write of its own, unbuffered: a write
    that fails (ManifestFailure) leaves nothing behind to fail again as the
    file is closed. A manifest this batch made and wrote nothing to is
    removed as it closes."""

    def __init__(self, path):
        self.path = path
        self.made = not os.path.lexists(path)
        self.written = False
        self.fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | getattr(os, "O_CLOEXEC", 0), 0o666)
        # A run killed in the middle of a line leaves it unfinished; the next
        # entry starts a line of its own, or it would be lost with that one.
        size = os.fstat(self.fd).st_size
        self.pending = b""
        if size > 0:
            with open(path, "rb") as written:
                written.seek(size - 1)
                if written.read(1) != b"\n":
                    self.pending = b"\n"

    def write(self, entry):
        line = self.pending + (json.dumps(entry, sort_keys=True) + "\n").encode("utf-8", "surrogateescape")
        try:
            view = memoryview(line)
            while view:
                view = view[os.write(self.fd, view):]
        except OSError as e:
            raise ManifestFailure("%s: cannot record results: %s" % (self.path, e.strerror or e)) from None
        self.pending = b""
        self.written = True

    def close(self):
        if self.fd is None:
            return
        os.close(self.fd)
        self.fd = None
        if self.made and not self.written:
            try:
                os.remove(self.path)
            except OSError:
                pass  # an empty manifest is harmless
