#!/usr/bin/env python3
"""Reads a corpus of profiles through our profile reader and through the
Windows one (GetPrivateProfileStringA, under Wine or on Windows) and
compares every value the loader reads.

  differential.py --ours DUMP --theirs DUMP.EXE [--runner wine] --work DIR
                  (--corpus | --mutate SECONDS [--seed N])

--corpus: the fixtures, hostile files and variants of the example profile.
--mutate: seeded mutations of the small ones, batch after batch, for about
SECONDS. Differing profiles are kept in DIR/findings. Exit status 0 when
every value agrees, 1 otherwise."""

import argparse
import random
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import profile_corpus  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]


def parse(output):
    """{file name: [lines]} from a dump."""
    files = {}
    current = None
    for line in output.decode("latin-1").split("\n"):
        line = line.rstrip("\r")
        if line.startswith("== "):
            current = files.setdefault(line[3:], [])
        elif line and current is not None:
            current.append(line)
    return files


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1800)
    if done.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (command[0], done.returncode,
                                                     done.stderr.decode("latin-1")[-2000:]))
    return parse(done.stdout)


def compare(profiles, folder, args):
    """Writes the profiles, reads them both ways; returns the differences
    as (name, our line, their line)."""
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    names = []
    for name, data in profiles:
        (folder / (name + ".ini")).write_bytes(data)
        names.append(name + ".ini")
    (folder / "list.txt").write_text("".join(n + "\n" for n in names))
    ours = run([str(Path(args.ours).resolve()), "list.txt"], folder)
    theirs = run(args.runner + [str(Path(args.theirs).resolve()), "list.txt"], folder)
    differences = []
    for name in names:
        a, b = ours.get(name), theirs.get(name)
        if a is None or b is None:
            differences.append((name, "<no output>" if a is None else "", "<no output>" if b is None else ""))
            continue
        for i in range(max(len(a), len(b))):
            la = a[i] if i < len(a) else "<none>"
            lb = b[i] if i < len(b) else "<none>"
            if la != lb:
                differences.append((name, la, lb))
                break
    return differences


def report(differences, limit=30):
    for name, a, b in differences[:limit]:
        print("    %s:\n      ours:    %s\n      Windows: %s" % (name, a[:300], b[:300]))
    if len(differences) > limit:
        print("    ... and %d more" % (len(differences) - limit))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ours", required=True)
    parser.add_argument("--theirs", required=True)
    parser.add_argument("--runner", default="wine")
    parser.add_argument("--work", required=True)
    parser.add_argument("--corpus", action="store_true")
    parser.add_argument("--mutate", type=float)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--batch", type=int, default=400)
    args = parser.parse_args()
    args.runner = args.runner.split() if args.runner else []
    work = Path(args.work)
    corpus = profile_corpus.corpus(ROOT)

    if args.corpus:
        differences = compare(corpus, work / "corpus", args)
        if differences:
            print("FAIL profile reader: %d of %d profiles read otherwise than GetPrivateProfileStringA"
                  % (len(differences), len(corpus)))
            report(differences)
            return 1
        print("PASS profile reader: all %d profiles read as GetPrivateProfileStringA reads them"
              % len(corpus))
        return 0

    seeds = [data for _, data in corpus if len(data) <= 8192]
    findings = work / "findings"
    deadline = time.monotonic() + args.mutate
    batches = mutants = 0
    found = []
    while time.monotonic() < deadline:
        rnd = random.Random("%d-%d" % (args.seed, batches))
        batch = [("m%d-%04d" % (batches, i), profile_corpus.mutate(rnd.choice(seeds), rnd))
                 for i in range(args.batch)]
        differences = compare(batch, work / "mutants", args)
        data = dict(batch)
        for name, a, b in differences:
            findings.mkdir(parents=True, exist_ok=True)
            (findings / name).write_bytes(data[name[:-4]])
        found += differences
        batches += 1
        mutants += len(batch)
    if found:
        print("FAIL profile reader, mutations (seed %d): %d of %d mutants read otherwise than "
              "GetPrivateProfileStringA; kept in %s" % (args.seed, len(found), mutants, findings))
        report(found)
        return 1
    print("PASS profile reader, mutations (seed %d): %d mutants in %d batches read as "
          "GetPrivateProfileStringA reads them" % (args.seed, mutants, batches))
    return 0


if __name__ == "__main__":
    sys.exit(main())
