"""The profile maker's page: a FastAPI application over the tintara module.
Every figure it shows comes from the module (the scan's view, the chart
found, the patches measured at the corners, the fit and its judgement);
the page draws and words them."""

import csv
import hmac
import json
import os
from importlib import resources

from fastapi import FastAPI, Request
from fastapi.responses import FileResponse, JSONResponse, Response

import numpy as np

import tintara
from tintara import _tintara

from .sessions import SessionError, Sessions, fit_outputs, shown_name

# The longest side of the scan's view on the page, in view pixels.
VIEW_SIDE = 1600
MEGABYTE = 1 << 20
# The token, once given in the address, is kept by the browser for the
# page's own requests (its script, style, view and downloads).
TOKEN_COOKIE = "tintara_token"

# "auto": chosen from the reference's patch names, as `tintara fit` chooses
# when only a reference is given; the default.
LAYOUTS = ("auto", "it8", "colorchecker24")


def _deep_word(session, value):
    if isinstance(value, str):
        return session.word(value)
    if isinstance(value, list):
        return [_deep_word(session, v) for v in value]
    if isinstance(value, dict):
        return {k: _deep_word(session, v) for k, v in value.items()}
    return value


def create_app(*, token=None, max_upload_mb=2048, max_text_mb=16, sessions=None):
    """token: required in every request (?token= or the X-Tintara-Token
    header) when given; max_upload_mb: the largest scan accepted,
    max_text_mb: the largest reference or profile."""
    app = FastAPI(title="tintara serve", docs_url=None, redoc_url=None, openapi_url=None)
    app.state.sessions = sessions or Sessions()
    limits = {"scan": max_upload_mb * MEGABYTE, "reference": max_text_mb * MEGABYTE,
              "profile": max_text_mb * MEGABYTE, "later": max_upload_mb * MEGABYTE}
    static = resources.files("tintara.serve") / "static"

    @app.middleware("http")
    async def guard(request: Request, call_next):
        remember = False
        if token is not None:
            given = (request.query_params.get("token") or request.headers.get("x-tintara-token") or
                     request.cookies.get(TOKEN_COOKIE) or "")
            if not hmac.compare_digest(given.encode(), token.encode()):
                return JSONResponse({"error": "this page needs the token in the address the program printed"},
                                    status_code=403)
            remember = request.cookies.get(TOKEN_COOKIE) != token
        response = await call_next(request)
        if remember:
            response.set_cookie(TOKEN_COOKIE, token, httponly=True, samesite="strict")
        # Nothing from elsewhere: every script and style is the package's own.
        response.headers["Content-Security-Policy"] = (
            "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
            "connect-src 'self'; frame-ancestors 'none'")
        response.headers["X-Content-Type-Options"] = "nosniff"
        response.headers["Referrer-Policy"] = "no-referrer"
        return response

    @app.exception_handler(SessionError)
    async def refused(request, error):
        return JSONResponse({"error": str(error)}, status_code=error.status)

    @app.on_event("shutdown")
    def shutdown():
        app.state.sessions.close()

    def session_of(sid):
        return app.state.sessions.get(sid)

    @app.get("/")
    def page():
        return FileResponse(str(static / "index.html"), media_type="text/html")

    @app.get("/static/{name}")
    def asset(name: str):
        # Only the files shipped with the package, by their exact names.
        shipped = {p.name: p for p in static.iterdir() if p.is_file()}
        if name not in shipped:
            return JSONResponse({"error": "no such file"}, status_code=404)
        kind = {"js": "text/javascript", "css": "text/css", "html": "text/html", "png": "image/png"}
        return FileResponse(str(shipped[name]), media_type=kind.get(name.rsplit(".", 1)[-1], "application/octet-stream"))

    @app.get("/api/choices")
    def choices():
        return {"layouts": list(LAYOUTS), "spaces": _tintara._space_names().split(", "),
                "max_upload_mb": max_upload_mb, "max_text_mb": max_text_mb}

    @app.post("/api/session")
    def new_session():
        return {"id": app.state.sessions.create().id}

    @app.delete("/api/session/{sid}")
    def end_session(sid: str):
        app.state.sessions.end(sid)
        return {"ended": True}

    @app.post("/api/session/{sid}/end")
    def end_session_beacon(sid: str):
        # What the page sends as it is closed (a beacon can only POST).
        app.state.sessions.end(sid)
        return {"ended": True}

    async def receive(request, session, kind):
        """The request's body into the session's file of that kind, refused
        as soon as it passes the limit; the user's name kept for wording."""
        limit = limits[kind]
        length = request.headers.get("content-length")
        if length is not None and length.isdigit() and int(length) > limit:
            raise SessionError(413, "the file is larger than the limit of %d MB" % (limit // MEGABYTE))
        target = session.path(kind)
        partial = target + ".part"
        size = 0
        try:
            with open(partial, "wb") as out:
                async for chunk in request.stream():
                    size += len(chunk)
                    if size > limit:
                        raise SessionError(413, "the file is larger than the limit of %d MB" % (limit // MEGABYTE))
                    out.write(chunk)
        except BaseException:
            if os.path.exists(partial):
                os.remove(partial)
            raise
        if size == 0:
            os.remove(partial)
            raise SessionError(400, "the file is empty")
        os.replace(partial, target)
        fallback = {"scan": "scan", "reference": "reference.txt", "profile": "profile.ini", "later": "later scan"}
        session.names[kind] = shown_name(request.headers.get("x-file-name"), fallback[kind])
        return target

    @app.put("/api/session/{sid}/scan")
    async def put_scan(sid: str, request: Request):
        session = session_of(sid)
        path = await receive(request, session, "scan")
        return await _run(lambda: _open_scan(session, path))

    def _open_scan(session, path):
        with session.lock:
            try:
                scan = tintara._tintara._ChartScan(path)
            except tintara.ImageError as error:
                os.remove(path)
                session.names.pop("scan", None)
                raise SessionError(415, "not an image the program reads: " + session.word(str(error)))
            session.scan = scan
            session.located = None
            view = scan.view(VIEW_SIDE)
            pixels = np.frombuffer(view["srgb"], np.uint8).reshape(view["height"], view["width"], 3)
            tintara.write_image(session.path("view.png"), pixels, format="png")
            session.view = view["reduce"]
            return {"name": session.names["scan"], "width": scan.width, "height": scan.height, "bits": scan.bits,
                    "view": {"reduce": view["reduce"], "width": view["width"], "height": view["height"]}}

    @app.get("/api/session/{sid}/view.png")
    def view_png(sid: str):
        session = session_of(sid)
        if session.view is None:
            raise SessionError(404, "no scan yet")
        return FileResponse(session.path("view.png"), media_type="image/png", headers={"Cache-Control": "no-store"})

    @app.put("/api/session/{sid}/reference")
    async def put_reference(sid: str, request: Request):
        session = session_of(sid)
        await receive(request, session, "reference")
        return {"name": session.names["reference"]}

    def _worded_chart(session, d):
        d = dict(d)
        if "error" in d:
            d["error"] = session.word(d["error"])
        d["candidates"] = [{"corners": c, "mirrored": m, "why": session.word(w), "text": t}
                           for c, m, w, t in d["candidates"]]
        d["areas"] = [{"name": n, "u0": u0, "u1": u1, "v0": v0, "v1": v1} for n, u0, u1, v0, v1 in d["areas"]]
        if d.get("layout"):
            d["layout"] = dict(d["layout"], choice=session.word(d["layout"]["choice"]))
        if "patches" in d:
            d["patches"] = [{"name": n, "rgb": rgb, "lab": lab, "spread": spread} for n, rgb, lab, spread in
                            d["patches"]]
        return d

    @app.post("/api/session/{sid}/locate")
    async def locate(sid: str, request: Request):
        body = await request.json()
        session = session_of(sid)

        def work():
            with session.lock:
                if session.scan is None or "reference" not in session.names:
                    raise SessionError(409, "give the scan and its reference first")
                chart = body.get("chart", "auto")
                if chart not in LAYOUTS and not (isinstance(chart, str) and chart.startswith("grid:")):
                    raise SessionError(400, "unknown chart layout %r" % (chart,))
                corners = body.get("corners")
                d = session.scan.locate(chart, session.path("reference"), corners=corners,
                                        mirrored=bool(body.get("mirrored")))
                # The layout measured, auto's choice resolved: what the
                # corners moved are measured in, so what the fit takes.
                session.layout = d["layout"]["name"] if d["layout"] else None
                session.located = d if d["measured"] else None
                return _worded_chart(session, d)
        return await _run(work)

    @app.post("/api/session/{sid}/measure")
    async def measure(sid: str, request: Request):
        body = await request.json()
        session = session_of(sid)
        corners = body.get("corners")
        if not (isinstance(corners, list) and len(corners) == 8 and
                all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in corners)):
            raise SessionError(400, "corners are 8 numbers: x0,y0,x1,y1,x2,y2,x3,y3")

        def work():
            with session.lock:
                if session.scan is None or session.layout is None:
                    raise SessionError(409, "locate the chart first")
                try:
                    d = session.scan.measure([float(v) for v in corners], bool(body.get("mirrored")))
                except ValueError as error:
                    raise SessionError(409, str(error))
                if d["measured"]:
                    session.located = d
                return _worded_chart(session, d)
        return await _run(work)

    @app.post("/api/session/{sid}/fit")
    async def start_fit(sid: str, request: Request):
        body = await request.json()
        session = session_of(sid)
        if session.located is None:
            raise SessionError(409, "the chart is not measured yet: give its corners")
        terms = body.get("terms", "auto")
        if terms != "auto":
            if not (isinstance(terms, int) and not isinstance(terms, bool) and terms > 0):
                raise SessionError(400, "terms is a term count or 'auto'")
        depth = str(body.get("depth", "both"))
        if depth not in ("8", "16", "both"):
            raise SessionError(400, "depth is 8, 16 or both")
        corners = body.get("corners")
        if corners is not None and not isinstance(corners, str):
            raise SessionError(400, "corners is the --corners text, or null for the corners found")
        settings = {"space": str(body.get("space", "srgb")), "depth": depth, "terms": terms,
                    # Writing a profile that fails the checks is only ever asked for, never assumed.
                    "positive": body.get("positive") is True, "force": body.get("force") is True,
                    "corners": corners, "mirrored": body.get("mirrored") is True}
        job = app.state.sessions.start_fit(session, settings)
        return JSONResponse({"state": job.state}, status_code=202)

    @app.get("/api/session/{sid}/fit")
    def fit_state(sid: str):
        session = session_of(sid)
        job = session.fit
        if job is None:
            raise SessionError(404, "no fit yet")
        d = {"state": job.state, "done": job.done, "total": job.total}
        if job.outcome is not None:
            outcome = dict(job.outcome)
            if "report" in outcome:
                outcome["report"] = _deep_word(session, outcome["report"])
            d.update(outcome)
            d["state"] = job.state
            d["patches"] = _patch_rows(session)
        return d

    def _patch_rows(session):
        """The patch table, each row with its reference and corrected
        colours (the 16-bit pass) as sRGB for swatches."""
        path = fit_outputs(session)["patches"]
        if not os.path.exists(path):
            return []
        with open(path, newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        if not rows:
            return rows
        lab = [(float(r["reference_L"]), float(r["reference_a"]), float(r["reference_b"])) for r in rows] + \
              [(float(r["L_16bit"]), float(r["a_16bit"]), float(r["b_16bit"])) for r in rows]
        srgb = _tintara._srgb_of_lab(lab).hex()
        for i, row in enumerate(rows):
            row["reference_srgb"] = "#" + srgb[6 * i:6 * i + 6]
            j = i + len(rows)
            row["corrected_srgb"] = "#" + srgb[6 * j:6 * j + 6]
        return rows

    @app.get("/api/session/{sid}/download/{kind}")
    def download(sid: str, kind: str, version: int = 4):
        session = session_of(sid)
        job = session.fit
        if job is None or job.outcome is None or "profile" not in job.outcome:
            raise SessionError(404, "no fit to download yet")
        if kind == "profile":
            if job.state != "written":
                raise SessionError(409, "the fit was refused: no profile (choose to write it anyway to get one)")
            return Response(job.outcome["profile"].encode("utf-8"), media_type="text/plain; charset=utf-8",
                            headers={"Content-Disposition": 'attachment; filename="profile.ini"'})
        if kind == "report":
            data = json.dumps(_deep_word(session, job.outcome["report"]), indent=2).encode("utf-8")
            return Response(data, media_type="application/json",
                            headers={"Content-Disposition": 'attachment; filename="report.json"'})
        if kind == "patches":
            path = fit_outputs(session)["patches"]
            if not os.path.exists(path):
                raise SessionError(404, "no patch table")
            with open(path, "rb") as f:
                data = f.read()
            return Response(session.word(data.decode("utf-8")).encode("utf-8"), media_type="text/csv",
                            headers={"Content-Disposition": 'attachment; filename="patches.csv"'})
        if kind == "icc":
            if job.state != "written":
                raise SessionError(409, "the fit was refused: no profile to export")
            made = _icc(session, job, version)
            return Response(made["icc"], media_type="application/vnd.iccprofile",
                            headers={"Content-Disposition": 'attachment; filename="profile-v%d.icc"' % version})
        raise SessionError(404, "no such download")

    def _icc(session, job, version):
        if version not in (2, 4):
            raise SessionError(400, "the ICC version is 2 or 4")
        with session.lock:
            cache = job.icc
            if version not in cache:
                profile = session.path("profile.ini")
                with open(profile, "w", encoding="utf-8", newline="") as f:
                    f.write(job.outcome["profile"])
                made = _tintara._export_icc(profile, version, "", job.settings["positive"],
                                            "profile-v%d.icc" % version)
                if made["error"]:
                    raise SessionError(500, session.word(made["error"]))
                if made["message"]:
                    made["message"] = session.word(made["message"])
                cache[version] = made
            return cache[version]

    @app.get("/api/session/{sid}/icc")
    def icc_check(sid: str, version: int = 4):
        """The export's self-check: how closely it follows the profile."""
        session = session_of(sid)
        job = session.fit
        if job is None or job.state != "written":
            raise SessionError(409, "no profile to export yet")
        made = _icc(session, job, version)
        return {k: made[k] for k in ("space", "mean", "max", "rough", "message")} | {"version": version,
                                                                                     "bytes": len(made["icc"])}

    @app.put("/api/session/{sid}/later")
    async def put_later(sid: str, request: Request):
        session = session_of(sid)
        path = await receive(request, session, "later")
        try:
            tintara.image_info(path)
        except tintara.ImageError as error:
            os.remove(path)
            raise SessionError(415, "not an image the program reads: " + session.word(str(error)))
        return {"name": session.names["later"]}

    @app.put("/api/session/{sid}/profile")
    async def put_profile(sid: str, request: Request):
        session = session_of(sid)
        await receive(request, session, "profile")
        return {"name": session.names["profile"]}

    @app.post("/api/session/{sid}/verify")
    async def verify(sid: str, request: Request):
        """A later scan of the chart judged against a profile (the one
        fitted here, or one uploaded), as `tintara verify` judges it."""
        body = await request.json()
        session = session_of(sid)

        def work():
            if "later" not in session.names or "reference" not in session.names:
                raise SessionError(409, "give the later scan and the chart's reference first")
            if body.get("profile") == "uploaded":
                if "profile" not in session.names:
                    raise SessionError(409, "give the profile first")
                profile = session.path("profile")
            else:
                job = session.fit
                if job is None or job.state != "written":
                    raise SessionError(409, "fit a profile first, or give one")
                profile = session.path("profile.ini")
                with open(profile, "w", encoding="utf-8", newline="") as f:
                    f.write(job.outcome["profile"])
            max_mean = body.get("max_mean")
            if max_mean is not None and not isinstance(max_mean, (int, float)):
                raise SessionError(400, "max_mean is a number")
            try:
                result = tintara.verify(profile, session.path("later"), chart=session.layout or "it8",
                                        reference=session.path("reference"), max_mean=max_mean)
            except tintara.ProfileError as error:
                raise SessionError(422, session.word(str(error)))
            except tintara.FitError as error:
                return {"error": session.word(error.reason)}
            return {"within": result.within, "stats": result.stats, "text": session.word(result.text),
                    "space": result.space, "judged_mean": result.judged_mean, "patches": result.patches}
        return await _run(work)

    return app


async def _run(work):
    from starlette.concurrency import run_in_threadpool
    return await run_in_threadpool(work)
