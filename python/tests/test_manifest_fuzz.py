"""The batch's manifest reader on damaged manifests: a valid manifest under
seeded random mutations (flipped bytes, cuts, repeated pieces, bytes that
are not UTF-8, huge numbers, deep nesting, inputs that are not text). The
reader gives entries or raises OSError, its one documented error, never
anything else; a damaged line costs at most the entries it held."""

import json
import random

import pytest

from tintara import batch

ENTRY_COUNT = 6
MUTATED_MANIFESTS = 400


def valid_entries():
    entries = []
    for i in range(ENTRY_COUNT):
        entries.append({
            "input": "/scans/roll-%d/frame %02d.tif" % (i // 3, i),
            "output": "/out/roll-%d/frame %02d.tif" % (i // 3, i),
            "status": "done" if i % 4 else "failed",
            "bytes": 1000 + 17 * i,
            "input_bytes": 5000 + i,
            "input_mtime_ns": 1766620800123456789 + i,
            "checksum": "%064x" % (i * 7919),
            "profile_checksum": "%064x" % 42,
            "message": "" if i % 4 else "frame %02d.tif: damaged TIFF: strip 3 is cut short" % i,
            "seconds": 0.25 * i,
        })
    return entries


def manifest_lines(entries):
    return [json.dumps(entry, sort_keys=True).encode() + b"\n" for entry in entries]


# Pieces that parsers of JSON and of UTF-8 meet at their limits.
HOSTILE_PIECES = [
    b"\xff", b"\xc3(", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\x80", b"\x00",
    b"1e999", b"-1e999", b"9" * 5000, b"NaN", b"Infinity",
    b"[" * 100000, b'{"input": ' * 50000,
    b'{"input": ["a list"]}', b'{"input": {"an": "object"}}', b'{"input": null}', b'{"input": 7}',
    b'"\\ud800"', b"\r", b"\n", b'{"input": "x", "input": "y"}',
]


def mutate_bytes(rng, data):
    kind = rng.randrange(6)
    if kind == 0 and data:  # flip bytes
        data = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        return bytes(data)
    if kind == 1:  # cut short
        return data[:rng.randrange(len(data) + 1)]
    if kind == 2 and data:  # a piece repeated
        start = rng.randrange(len(data))
        end = rng.randint(start, len(data))
        return data[:end] + data[start:end] * rng.randint(1, 3) + data[end:]
    if kind == 3:  # a hostile piece put in
        at = rng.randrange(len(data) + 1)
        return data[:at] + rng.choice(HOSTILE_PIECES) + data[at:]
    if kind == 4 and data:  # a piece replaced by a hostile one
        at = rng.randrange(len(data))
        return data[:at] + rng.choice(HOSTILE_PIECES) + data[at + rng.randint(1, 8):]
    # a number made huge
    text = data.replace(b"1000", rng.choice([b"1" * 400, b"1e308", b"-0", b"1e-400"]), 1)
    return text


def read_checked(path):
    """read_manifest(path) under its contract: a dict of entries by their
    text input, or OSError."""
    try:
        entries = batch.read_manifest(path)
    except OSError:
        return None
    assert isinstance(entries, dict)
    for key, entry in entries.items():
        assert isinstance(key, str)
        assert isinstance(entry, dict) and entry["input"] == key
    return entries


def test_the_valid_manifest_reads_whole(tmp_path):
    entries = valid_entries()
    path = tmp_path / "manifest.jsonl"
    path.write_bytes(b"".join(manifest_lines(entries)))
    assert read_checked(path) == {entry["input"]: entry for entry in entries}


@pytest.mark.parametrize("seed", range(4))
def test_damaged_lines_cost_only_their_own_entries(tmp_path, seed):
    rng = random.Random(seed)
    entries = valid_entries()
    lines = manifest_lines(entries)
    path = tmp_path / "manifest.jsonl"
    for _ in range(MUTATED_MANIFESTS // 8):
        damaged = set(rng.sample(range(len(lines)), rng.randint(1, 2)))
        mutated = list(lines)
        for i in damaged:
            for _ in range(rng.randint(1, 3)):
                mutated[i] = mutate_bytes(rng, mutated[i])
            # A line keeps its end, so the damage stays inside it.
            mutated[i] = mutated[i].replace(b"\n", b" ") + b"\n"
        path.write_bytes(b"".join(mutated))
        read = read_checked(path)
        assert read is not None
        for i, entry in enumerate(entries):
            if i not in damaged:
                assert entry["input"] in read


@pytest.mark.parametrize("seed", range(4))
def test_damaged_manifests_give_entries_or_the_documented_error(tmp_path, seed):
    rng = random.Random(100 + seed)
    whole = b"".join(manifest_lines(valid_entries()))
    path = tmp_path / "manifest.jsonl"
    for _ in range(MUTATED_MANIFESTS // 8):
        data = whole
        for _ in range(rng.randint(1, 5)):
            data = mutate_bytes(rng, data)
        path.write_bytes(data)
        assert read_checked(path) is not None


# Lines the mutations found to stop the reader before: not UTF-8, an input
# that cannot be a key, nesting beyond Python's recursion limit.
@pytest.mark.parametrize("line", [
    b'{"input": "/scans/\xff.tif", "status": "done"}',
    b'{"input": ["/scans/a.tif"], "status": "done"}',
    b'{"input": {"path": "/scans/a.tif"}, "status": "done"}',
    b"[" * 100000,
    b'{"input": "/scans/a.tif", "status": "do',
], ids=["not-utf8", "input-a-list", "input-an-object", "nested-deeply", "cut-short"])
def test_a_line_holding_no_entry_is_passed_over(tmp_path, line):
    entries = valid_entries()
    lines = manifest_lines(entries)
    path = tmp_path / "manifest.jsonl"
    path.write_bytes(b"".join(lines[:2] + [line + b"\n"] + lines[2:]))
    assert read_checked(path) == {entry["input"]: entry for entry in entries}


def test_a_manifest_that_cannot_be_read_raises_oserror(tmp_path):
    assert batch.read_manifest(tmp_path / "absent.jsonl") == {}
    with pytest.raises(OSError):
        batch.read_manifest(tmp_path)
