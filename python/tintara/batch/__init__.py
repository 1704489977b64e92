"""Archive-scale correction on a Dask cluster.

    python3 -m tintara.batch --profile FILE [--positive] -o OUTDIR
        [--scheduler ADDRESS] [--workers N] [--threads-per-worker N] [--wait-workers SECONDS]
        [--manifest FILE] [--force] [--verify] [--quiet] [--verbose] INPUT...

Every INPUT is an image file, a directory (walked for the image files the
image library reads, by extension, as tintara.formats() lists them; hidden
files and folders and links to folders left out; other files passed over
and named in the summary) or a glob ("scans/**/*.tif"); "@LIST" names a
text file of inputs, one a line. A glob or folder with no image file in it
is an error. Each image is corrected into OUTDIR under the same
relative path (a directory's tree is kept; a file or glob match goes to the
top of OUTDIR), exactly as `tintara correct` would correct it.

The profile is read once; its bytes go with the tasks, and each worker
process activates its engine from them once and keeps it, so a profile
file replaced during the batch changes nothing.
A worker writes its output under a temporary name beside it; the batch renames it into place and records it in the manifest together, so a
killed worker never leaves half a file and an interrupted batch (SIGINT,
SIGTERM) leaves no output that the manifest does not record; Dask runs the
tasks of a lost worker again elsewhere. Without --scheduler a LocalCluster of --workers
processes (default: one per processor the thread policy counts,
tintara.default_threads()) runs on this machine, forked from one server
process that has Dask and the engine imported; with
--scheduler tcp://HOST:PORT an existing cluster does the work, and its
workers must see the same paths and run the same versions (checked at
start). A task that fails for a reason of its host goes to another worker,
and a worker that fails three is left out (tintara.batch.hosts); a lost
scheduler, no worker left, an output file system without room or a
manifest that takes no more lines stops the batch with exit status 2, one
line saying why and no file marked failed for it.

The results manifest (default OUTDIR/tintara-batch.jsonl) gets one JSON
line per file as results arrive: input, output, status ("done" or
"failed"), seconds, bytes, checksum ("sha256:..." of the output), error,
pixels, the input's size and modification time, the checksum of the
profile's bytes applied, the worker that did the file and the output's
modification time once in place. A rerun skips every file whose last entry
says done, when its input, the profile's content and its output's size and
modification time are as recorded (an output with another time is read and
skipped when its checksum is the one recorded; --verify reads and checks
every one); --force corrects them again. One batch at a time writes to an
output folder and to a manifest: a second is refused while the first holds
the lock file of the folder (OUTDIR/tintara-batch.jsonl.lock, whatever the
manifest) or the one beside its manifest (MANIFEST.lock), removed as the
batch ends. A file that fails is
recorded and the batch goes on; the exit status is 1 when any failed or an
input matched nothing, 2 for a usage error, 130 after SIGINT and 143 after
SIGTERM (128 + the signal's number).

The modules: plan (the files the inputs name and their outputs), manifest
(the results and what a rerun skips), task (one file on a worker, and its
temporaries), hosts (a host's failures told from a file's; versions,
reaching a scheduler), cluster (the tasks on a Dask cluster), lock (one
batch at a time), command (the command line and the run).
"""

from tintara.batch.command import (EXIT_FAILURE, EXIT_OK, EXIT_SIGNAL_BASE, EXIT_USAGE, main, parser,
                                   read_profile, run)
from tintara.batch.manifest import MANIFEST_NAME, Manifest, read_manifest, still_done
from tintara.batch.plan import Job, expand_inputs, plan_jobs
from tintara.batch.task import TEMPORARY_MARK, correct_one, remove_temporaries, temporaries_of

__all__ = ["EXIT_FAILURE", "EXIT_OK", "EXIT_SIGNAL_BASE", "EXIT_USAGE", "MANIFEST_NAME", "TEMPORARY_MARK", "Job",
           "Manifest", "correct_one", "expand_inputs", "main", "parser", "plan_jobs", "read_manifest", "read_profile",
           "remove_temporaries", "run", "still_done", "temporaries_of"]
