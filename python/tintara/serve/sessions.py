"""The page's sessions: each a private folder of uploads and outputs, the
scan held in memory for its view and its corners, and at most one fit,
queued on the server's bounded pool of fitting threads.

No name a user gives is used as a path: uploads are stored under the
session's own names (scan, reference, profile) and the user's names are
kept only to word messages and downloads."""

import os
import re
import secrets
import shutil
import tempfile
import threading
import time
import urllib.parse
from concurrent.futures import ThreadPoolExecutor

import tintara
from tintara import _tintara


class SessionError(Exception):
    """A request the session refuses; status is the HTTP status to answer."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def shown_name(name, fallback):
    """The base name of what the user called a file, fit to appear in a
    message or a profile's comment line: no folders, no control characters,
    no ';' or '=' (which a profile reads), at most 120 characters."""
    # The page sends the name percent-encoded (a header holds only ASCII).
    name = urllib.parse.unquote(name or "").replace("\\", "/").rsplit("/", 1)[-1]
    name = re.sub(r"[\x00-\x1f\x7f;=]", "_", name).strip()
    if name in ("", ".", ".."):
        return fallback
    return name[:120]


class Session:
    def __init__(self, root, sid):
        self.id = sid
        self.folder = tempfile.mkdtemp(prefix="s-", dir=root)  # mode 0700
        self.lock = threading.RLock()  # the held scan is used by one request at a time
        self.names = {}  # kind -> the user's name, for wording only
        self.scan = None  # tintara._ChartScan
        self.layout = None
        self.view = None
        self.located = None
        self.fit = None  # FitJob
        self.ended = False
        self.touched = time.monotonic()

    def path(self, kind):
        return os.path.join(self.folder, kind)

    def word(self, text):
        """A library message with the session's private paths replaced by
        the names the user gave."""
        if text is None:
            return None
        # Longest first: "profile" must not eat the start of "profile.ini".
        for kind, name in sorted(self.names.items(), key=lambda item: -len(item[0])):
            text = text.replace(self.path(kind), name)
        return text.replace(self.folder + os.sep, "")


class FitJob:
    def __init__(self, settings):
        self.settings = settings
        self.state = "queued"  # queued, running, written, refused, failed
        self.done = 0
        self.total = 0
        self.outcome = None
        self.cancelled = False
        self.icc = {}  # version -> the export and its self-check, made when first asked for

    def progress(self, done, total):
        self.done, self.total = done, total


class Sessions:
    """Every live session of one server, with the fitting pool they share."""

    def __init__(self, max_sessions=16, fit_workers=1, fit_queue=4, idle_seconds=3600, fit_threads=None):
        self.root = tempfile.mkdtemp(prefix="tintara-serve-")
        self.max_sessions = max_sessions
        self.fit_queue = fit_queue
        self.idle_seconds = idle_seconds
        self.fit_threads = fit_threads
        self.pool = ThreadPoolExecutor(max_workers=fit_workers, thread_name_prefix="fit")
        self.lock = threading.Lock()
        self.sessions = {}
        self.pending = 0  # fits queued or running, all sessions

    def create(self):
        with self.lock:
            self._expire()
            if len(self.sessions) >= self.max_sessions:
                raise SessionError(503, "too many sessions are open; close one and try again")
            sid = secrets.token_urlsafe(18)
            session = Session(self.root, sid)
            self.sessions[sid] = session
            return session

    def get(self, sid):
        with self.lock:
            session = self.sessions.get(sid)
            if session is None:
                raise SessionError(404, "no such session (it ended, or the server was restarted)")
            session.touched = time.monotonic()
            return session

    def end(self, sid):
        with self.lock:
            session = self.sessions.pop(sid, None)
        if session is not None:
            self._close(session)

    def _close(self, session):
        with session.lock:
            session.ended = True
            session.scan = None
            running = session.fit is not None and session.fit.state in ("queued", "running")
            if session.fit is not None:
                session.fit.cancelled = True
        # A fit still running writes into the folder; it is removed when the fit returns.
        if not running:
            shutil.rmtree(session.folder, ignore_errors=True)

    def _expire(self):
        now = time.monotonic()
        for sid, session in list(self.sessions.items()):
            if now - session.touched > self.idle_seconds and not (
                    session.fit and session.fit.state in ("queued", "running")):
                del self.sessions[sid]
                self._close(session)

    def close(self):
        with self.lock:
            sessions = list(self.sessions.values())
            self.sessions.clear()
        for session in sessions:
            self._close(session)
        self.pool.shutdown(wait=True, cancel_futures=True)
        shutil.rmtree(self.root, ignore_errors=True)

    # Fits.
    def start_fit(self, session, settings):
        with self.lock, session.lock:
            if session.fit is not None and session.fit.state in ("queued", "running"):
                raise SessionError(409, "a fit of this session is already running; wait for it to finish")
            if self.pending >= self.fit_queue:
                raise SessionError(503, "the server is busy with other fits; try again in a minute")
            job = FitJob(settings)
            session.fit = job
            self.pending += 1
        self.pool.submit(self._run_fit, session, job)
        return job

    def _run_fit(self, session, job):
        try:
            if job.cancelled:
                job.state = "failed"
                job.outcome = {"error": "the session ended before the fit started"}
                return
            job.state = "running"
            job.outcome = run_fit(session, job, self.fit_threads)
            job.state = job.outcome["state"]
        except Exception as error:  # a fault of the page, not of the fit: shown, never silent
            job.state = "failed"
            job.outcome = {"state": "failed", "error": "the fit could not run: %s" % error}
        finally:
            with self.lock:
                self.pending -= 1
            with session.lock:
                if session.ended:
                    shutil.rmtree(session.folder, ignore_errors=True)


def fit_outputs(session):
    return {"report": session.path("report.json"), "patches": session.path("patches.csv")}


def run_fit(session, job, threads):
    """One fit, as `tintara fit` makes it from the same scan, reference and
    choices; the outcome is what the page shows, worded with the user's
    names."""
    s = job.settings
    outputs = fit_outputs(session)
    for path in outputs.values():
        if os.path.exists(path):
            os.remove(path)
    try:
        result = tintara.fit(
            session.path("scan"), chart=session.layout, reference=session.path("reference"),
            corners=s.get("corners"), mirrored=bool(s.get("mirrored")), space=s["space"], depth=s["depth"],
            terms=s["terms"], positive=s["positive"], force=s["force"], threads=threads,
            progress=job.progress, **outputs)
        state, error, remedy = "written", None, ""
    except tintara.FitError as refusal:
        result, state, error, remedy = refusal.result, ("refused" if refusal.result else "failed"), \
            refusal.reason, refusal.remedy
    outcome = {"state": state, "error": session.word(error), "remedy": remedy}
    if result is not None:
        outcome.update({
            "profile": session.word(result.profile), "problems": [session.word(p) for p in result.problems],
            "space_warning": session.word(result.space_warning), "scan_warning": session.word(result.scan_warning),
            "report_text": session.word(result.report_text), "report": result.report, "chart": result.chart,
            "forced": bool(s["force"] and result.problems)})
    return outcome
