"""The batch's tasks on a Dask cluster, local or existing: starting or
reaching it, sending the tasks, putting each result in place and recording
it as it arrives, telling a host's failures from a file's (tintara.batch.hosts),
and keeping Dask's own log to what the user can act on."""

import contextlib
import os
import signal
import sys
import threading
import time
import uuid

from tintara.batch import hosts
from tintara.batch.hosts import ClusterStopped, exception_text
from tintara.batch.manifest import make_entry
from tintara.batch.task import put_in_place, remove_temporaries


def _drop_rescheduling(record):
    """A logging filter: False for the client's note that it reschedules
    results lost with their worker."""
    return not str(record.msg).startswith("Couldn't gather")


def _drop_broken_gathers(record):
    """A logging filter: False for the event loop's report of a result that
    could not be fetched because its connection closed (a worker or the
    scheduler lost): the batch finds that out itself and says it in a line,
    or gets the result again."""
    from distributed.comm.core import CommClosedError

    return not (record.exc_info and isinstance(record.exc_info[1], CommClosedError))


class _QuietDask:
    """Dask's log below warnings kept from this process's standard error and
    from its local workers' start (the workers read their log's levels from
    the environment when they import distributed, before they are told
    anything; "Found stale lock file ... purging" is logged then)."""

    LOGGERS = ("distributed", "dask")
    ENVIRONMENT = "DASK_LOGGING__DISTRIBUTED"

    def __enter__(self):
        import logging

        self._levels = {name: logging.getLogger(name).level for name in self.LOGGERS}
        for name in self.LOGGERS:
            logging.getLogger(name).setLevel(logging.WARNING)
        # A result lost with its worker is computed again by Dask, and the
        # batch records it when it comes: "Couldn't gather 1 keys,
        # rescheduling {'tintara-...'}" tells the user nothing to act on.
        self._client_log = logging.getLogger("distributed.client")
        self._client_log.addFilter(_drop_rescheduling)
        # The scheduler or a worker lost while a result is on its way: tornado
        # logs "Exception in callback ... as_completed._track_future" with a
        # traceback before the batch has noticed.
        self._loop_log = logging.getLogger("tornado.application")
        self._loop_log.addFilter(_drop_broken_gathers)
        self._environment = os.environ.get(self.ENVIRONMENT)
        os.environ[self.ENVIRONMENT] = "warning"
        return self

    def __exit__(self, *exc):
        import logging

        self._client_log.removeFilter(_drop_rescheduling)
        self._loop_log.removeFilter(_drop_broken_gathers)
        for name, level in self._levels.items():
            logging.getLogger(name).setLevel(level)
        if self._environment is None:
            os.environ.pop(self.ENVIRONMENT, None)
        else:
            os.environ[self.ENVIRONMENT] = self._environment
        return False


def dask_setup(worker):
    """Run in each worker process of the local cluster as it starts (a Dask
    preload): Ctrl-C at a terminal reaches the workers as well as the batch,
    and the batch stops them itself once it has recorded what they finished."""
    try:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    except ValueError:
        pass  # not the main thread: the worker keeps its own handling


# What the local workers are forked from: a process that has imported these
# once, so that a worker starts as a fork of it, not as a new interpreter
# importing Dask and the engine all over again.
WORKER_IMPORTS = ("distributed", "tintara.batch.cluster")


def _start_worker_server():
    """Starts the process the local cluster's workers are forked from, with
    WORKER_IMPORTS imported there while this process goes on; returns Dask's
    start method for its workers ("forkserver"), or None where the system
    has no such server or it cannot be started (the workers are then
    started as new interpreters, only more slowly). The server takes this
    process's environment and path as they are now, and serves every later
    local cluster of this process."""
    import multiprocessing

    if "forkserver" not in multiprocessing.get_all_start_methods():
        return None
    from multiprocessing import forkserver

    multiprocessing.get_context("forkserver").set_forkserver_preload(list(WORKER_IMPORTS))
    try:
        forkserver.ensure_running()
    except OSError:  # no socket or process for it (a limit on processes, say)
        return None
    return "forkserver"


def _start_client(args, say):
    import logging

    from distributed import Client, LocalCluster

    import tintara

    if args.scheduler:
        client = hosts.connect(args.scheduler)
        try:
            hosts.wait_for_workers(client, args.workers or 1, args.wait_workers, say, args.quiet)
        except BaseException:
            client.close()
            raise
        return client, None
    # The processors this process may use as the engine's thread policy
    # counts them (its affinity and a cgroup quota, v1 or v2: Dask's own
    # count misses a v2 quota and v1's "cpu" folder), not all the
    # machine's; a task of N threads takes N of them.
    workers = args.workers or max(1, tintara.default_threads() // args.threads_per_worker)
    # Unless --verbose, Dask's own log stays quiet: every file's outcome is in
    # the manifest and the summary, and closing a cluster that fed a progress
    # bar logs a cancelled feed as an error. No dashboard: a batch has no use
    # for one. The scheduler's HTTP server starts all the same, on 8787 by
    # default ("Port 8787 is already in use" when another batch has it):
    # any free port of the loopback address instead.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address="127.0.0.1:0", scheduler_kwargs={"dashboard": False},
                           silence_logs=False if args.verbose else logging.CRITICAL,
                           preload=["tintara.batch.cluster"])
    return Client(cluster), cluster


def _show_progress(futures):
    from distributed import progress

    try:
        progress(futures, notebook=False)
    except Exception:  # the bar is a convenience; the results still come
        pass


def run_on_cluster(args, task, profile, profile_checksum, todo, manifest, tally, interruption, profile_text, say):
    """Corrects the files of todo on the cluster args ask for, recording
    each result in manifest and tally as it arrives; raises ClusterStopped
    when the batch cannot go on there."""
    quiet = contextlib.nullcontext() if args.verbose else _QuietDask()
    futures = []
    # The tasks still out, by key: each is taken out as its result comes.
    by_key = {}
    lost = False
    with quiet, contextlib.ExitStack() as settings:
        # Before Dask is imported here: the server imports it meanwhile (and
        # after Dask's log settings of the environment are made).
        method = None if args.scheduler else _start_worker_server()
        import dask
        from distributed import as_completed

        if method:
            # For as long as the cluster lives: a nanny starts a lost worker again.
            settings.enter_context(dask.config.set({"distributed.worker.multiprocessing-method": method}))
        client = cluster = None
        try:
            client, cluster = _start_client(args, say)
            # Workers on which the batch's own module does not import fail
            # every task before it starts: they are left out from the start.
            book = hosts.HostBook(say, hosts.check_versions(client) if args.scheduler else {})
            tally.started = time.perf_counter()
            # The profile's bytes go with every task (a profile is a few
            # kilobytes): no worker reads the file, which may change meanwhile.
            payloads = [{"input": job.input, "output": job.output, "profile": profile, "profile_text": profile_text,
                         "positive": args.positive, "profile_checksum": profile_checksum,
                         "accept_errors": args.accept_profile_errors, "threads": args.threads_per_worker,
                         "again": args.again}
                        for job in todo]
            # pure=False: a file is corrected again when asked again, whatever
            # an earlier run on the same cluster returned.
            # Keys of this run's own: the scheduler sends keys as UTF-8, which a
            # file name need not be (one such name failed every task of the
            # batch), and another client of the same cluster may hold a task
            # for the same output.
            run_token = uuid.uuid4().hex
            usable = book.usable(hosts.worker_addresses(client)) if book.left_out else None
            futures = client.map(hosts.on_this_host, payloads, task=task, pure=False,
                                 key=["tintara-%s-%d" % (run_token, i) for i in range(len(todo))],
                                 workers=usable, allow_other_workers=False)
            bar = None
            if not args.quiet and sys.stdout.isatty():
                bar = threading.Thread(target=_show_progress, args=(futures,), daemon=True)
                bar.start()
            by_key.update((future.key, (i, job)) for i, (future, job) in enumerate(zip(futures, todo)))
            tried_on = [set() for _ in todo]
            host_attempts = [0] * len(todo)
            results = as_completed(futures, with_results=True, raise_errors=False)
            for future, result in results:
                i, job = by_key.pop(future.key)
                if future.status == "cancelled":
                    # The client cancels every task when it loses the scheduler.
                    lost = True
                    raise ClusterStopped("lost the scheduler at %s after %d of %d files; rerun to go on"
                                         % (_address_of(args.scheduler or client.scheduler.address),
                                            tally.finished, tally.todo))
                error = future.exception() if future.status == "error" else None
                if isinstance(error, hosts.NoRoom):
                    # Every worker writes to that file system: no other escapes it.
                    raise ClusterStopped("%s: %s; %d of %d files not corrected; rerun once it has room"
                                         % (os.path.abspath(args.output), error.reason, tally.left(), tally.todo))
                if isinstance(error, (hosts.HostFailure, ImportError)):
                    # The host's failure, not the file's: the file goes to
                    # the workers that have not failed it, as far as any are left.
                    # Strictly: with loose restrictions an idle bad worker
                    # would steal it back.
                    worker = error.worker if isinstance(error, hosts.HostFailure) else \
                        hosts.erred_on(client, future.key)
                    book.failed(worker, hosts.exception_text(error), job.input)
                    tried_on[i].add(worker)
                    host_attempts[i] += 1
                    present = hosts.worker_addresses(client)
                    if host_attempts[i] > hosts.HOST_FAILURES_ALLOWED * (len(present) + 1):
                        # A failure no worker is named for cannot leave one out.
                        raise ClusterStopped("%s: failed on every worker for reasons of the host (%s); %d of %d "
                                             "files not corrected; rerun to go on"
                                             % (job.input, hosts.exception_text(error), tally.left(), tally.todo))
                    if book.every_worker_left_out(present):
                        raise ClusterStopped("every worker is left out (%s); %d of %d files not corrected; "
                                             "rerun to go on" % (", ".join(sorted(book.left_out)),
                                                                 tally.left(), tally.todo))
                    usable = book.usable(present)
                    usable = [w for w in usable if w not in tried_on[i]] or usable
                    retry = client.submit(hosts.on_this_host, payloads[i], task=task, pure=False,
                                          key="tintara-%s-%d-%d" % (run_token, i, len(tried_on[i])),
                                          workers=usable, allow_other_workers=False)
                    by_key[retry.key] = (i, job)
                    futures.append(retry)
                    results.add(retry)
                    future.release()
                    continue
                if error is not None or not isinstance(result, dict):
                    # The task itself failed: lost on too many workers, or raised.
                    result = make_entry(job.input, job.output, "failed",
                                        error="%s: %s" % (job.input, _task_error_text(error, result)))
                # The output appears and is recorded together: an interruption
                # waits for both.
                with interruption.holding():
                    result = put_in_place(result, job)
                    manifest.write(result)
                    tally.finished += 1
                    if result["status"] == "done":
                        tally.corrected += 1
                        tally.pixels += result.get("pixels") or 0
                    else:
                        tally.failed.append(result)
                future.release()
            if bar is not None:
                bar.join(timeout=2)
        finally:
            # On an interruption: the tasks not yet finished are dropped, and a
            # cluster of the batch's own stops its workers before their
            # temporaries are removed, so that none is written after.
            stopping = sys.exc_info()[0] is not None
            if client is not None:
                # Only the tasks still out: the scheduler waits a second for
                # each key it no longer knows (one released with its result)
                # before it gives up on cancelling it.
                pending = [future for future in futures if future.key in by_key]
                if pending and not lost:
                    client.cancel(pending)
                # A client that lost its scheduler logs its failed reconnection
                # as it is closed, and after; one closed while results are on
                # their way logs each gather it broke off (tornado's "Exception
                # in callback ... Stream is closed"): the batch has said what
                # happened, in a line.
                if stopping and not args.verbose:
                    _silence_dask()
                client.close(timeout=hosts.CONNECT_SECONDS)
            if cluster is not None:
                cluster.close()
            remove_temporaries([job.output for job in todo], say)


def _silence_dask():
    """No log at all from Dask's loggers (each has a level of its own) and
    those of its event loop (tornado's, and asyncio's "Future exception was
    never retrieved" of a wait given up) for the rest of this process: a
    client's loop logs its cancelled tasks as it winds down, after the
    client is closed."""
    import logging

    for name in list(logging.root.manager.loggerDict) + ["tornado", "asyncio"]:
        if name.split(".")[0] in _QuietDask.LOGGERS + ("tornado", "asyncio"):
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)
    # Dask logs some of them under the name of the module that ran the
    # coroutine (asyncio's): without a handler of its own, Python's last
    # resort would print them.
    if not logging.root.handlers:
        logging.root.addHandler(logging.NullHandler())


def _address_of(scheduler):
    """HOST:PORT of a scheduler's address."""
    return scheduler.split("://", 1)[-1]


def _task_error_text(error, result):
    """What a task that raised says, in a line."""
    from distributed import KilledWorker

    if isinstance(error, KilledWorker):
        last = error.args[1] if len(error.args) > 1 else None
        return "every worker that took it died (the last was %s)" % getattr(last, "address", last)
    if error is not None:
        return exception_text(error)
    return "the task returned %r instead of a result" % (result,)
