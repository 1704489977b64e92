"""The profile maker's server (tintara.serve) through its HTTP API: what a
page can upload and what it is refused, the chart it is shown, the patches
measured where the corners are moved, and the fits: the program's bytes,
the gate's refusals, one fit a session, a bounded queue, and a session
that ends while its fit runs."""

import json
import os
import pathlib
import subprocess
import threading
import time

import numpy as np
import pytest

import tintara

fastapi = pytest.importorskip("fastapi", reason="python3-fastapi is not installed (scripts/packages/python.list)")
pytest.importorskip("httpx", reason="python3-httpx is not installed (scripts/packages/python.list)")
from fastapi.testclient import TestClient  # noqa: E402

from tintara.serve import create_app  # noqa: E402
from tintara.serve.__main__ import needs_token  # noqa: E402
from tintara.serve.sessions import Sessions  # noqa: E402

SAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "samples"
SCAN = SAMPLES / "it8-scan.tif"
REFERENCE = SAMPLES / "it8-reference.txt"
# Where the finder puts the sample's patch field (tilted 0.4°), as the
# program prints it.
FOUND_TEXT = "107.81,105.24,683.78,109.26,681.27,468.32,105.31,464.3"
FOUND = [float(v) for v in FOUND_TEXT.split(",")]
# Half a patch to the right: the grid on the gaps and the neighbours.
SHIFTED = ",".join("%g" % (v + 12 * (i % 2 == 0)) for i, v in enumerate(FOUND))
QUICK = {"terms": 7}


def wait_for(condition, what, limit=120.0):
    """Polls until condition() holds; the limit only keeps a broken server
    from hanging the run, it is no measure of speed."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            pytest.fail("gave up waiting for " + what)
        time.sleep(0.02)


@pytest.fixture
def server():
    sessions = Sessions(fit_workers=1, fit_queue=2)
    app = create_app(max_upload_mb=4, max_text_mb=1, sessions=sessions)
    with TestClient(app) as client:
        client.sessions = sessions
        yield client


def new_session(client):
    return client.post("/api/session").json()["id"]


def upload(client, sid, kind, data, name):
    return client.put("/api/session/%s/%s" % (sid, kind), content=data, headers={"X-File-Name": name})


def located(client, **chart):
    """A session with the sample scan and reference, its chart found."""
    sid = new_session(client)
    assert upload(client, sid, "scan", SCAN.read_bytes(), "it8-scan.tif").status_code == 200
    assert upload(client, sid, "reference", REFERENCE.read_bytes(), "it8-reference.txt").status_code == 200
    r = client.post("/api/session/%s/locate" % sid, json=dict({"chart": "it8"}, **chart))
    assert r.status_code == 200, r.text
    return sid, r.json()


def finished(client, sid):
    wait_for(lambda: client.get("/api/session/%s/fit" % sid).json()["state"] not in ("queued", "running"),
             "the fit")
    return client.get("/api/session/%s/fit" % sid).json()


def folder_of(client, sid):
    return client.sessions.sessions[sid].folder


def test_the_sample_is_found_measured_and_fitted_to_the_programs_bytes(server, program, tmp_path):
    sid, chart = located(server)
    assert chart["measured"] and chart["found"]
    assert chart["corners"] == FOUND and chart["corners_argument"] == FOUND_TEXT
    assert chart["placement"] == "turned 0°"
    assert len(chart["patches"]) == 288 and len(chart["areas"]) == 288 + 24 - 24  # 12 x 22 and the grey scale
    assert chart["candidates"][0]["why"] == "" and all(c["why"] for c in chart["candidates"][1:])

    view = server.get("/api/session/%s/view.png" % sid)
    assert view.status_code == 200 and view.content.startswith(b"\x89PNG\r\n\x1a\n")

    assert server.post("/api/session/%s/fit" % sid, json=QUICK).status_code == 202
    outcome = finished(server, sid)
    assert outcome["state"] == "written", outcome
    assert outcome["done"] == outcome["total"] > 0
    assert outcome["space_warning"].startswith("56 of the 288 reference colours lie outside srgb")
    assert len(outcome["patches"]) == 288 and {"name", "dE00_16bit", "flag"} <= set(outcome["patches"][0])
    profile = server.get("/api/session/%s/download/profile" % sid)
    assert profile.headers["content-disposition"] == 'attachment; filename="profile.ini"'

    # The program on the same files, under the names the page was given.
    for source in (SCAN, REFERENCE):
        (tmp_path / source.name).write_bytes(source.read_bytes())
    run = subprocess.run([str(program), "fit", "-q", "--terms", "7", "--chart", "it8", "--reference",
                          "it8-reference.txt", "-o", "theirs.ini", "it8-scan.tif"],
                         cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert profile.content == (tmp_path / "theirs.ini").read_bytes()

    report = json.loads(server.get("/api/session/%s/download/report" % sid).content)
    assert report["measurements"] == ["it8-scan.tif"] and report["terms"] == 7
    patches = server.get("/api/session/%s/download/patches" % sid).text
    assert patches.splitlines()[0].startswith("name,device_r,device_g,device_b") and len(patches.splitlines()) == 289
    # The session's private folder appears in nothing the page is given.
    assert folder_of(server, sid) not in profile.text + json.dumps(report) + patches + json.dumps(outcome)


def test_patches_measured_at_moved_corners_are_what_the_fit_measures_there(server, tmp_path):
    sid, chart = located(server)
    moved = [round(v + d, 1) for v, d in zip(FOUND, [1.4, -0.8, -0.9, 0.6, 0.9, -0.7, -0.3, 1.8])]
    d = server.post("/api/session/%s/measure" % sid, json={"corners": moved}).json()
    assert d["measured"] and d["corners_text"] == ",".join("%g" % v for v in moved)
    assert d["corners"] == moved
    table = tmp_path / "patches.csv"
    tintara.fit(SCAN, chart="it8", reference=REFERENCE, corners=d["corners_text"], patches=table, **QUICK)
    rows = [line.split(",") for line in table.read_text().splitlines()[1:]]
    fitted = {row[0]: [float(v) for v in row[1:4]] for row in rows}
    page = {p["name"]: p["rgb"] for p in d["patches"]}
    assert page.keys() == fitted.keys()
    for name, rgb in page.items():
        assert rgb == pytest.approx(fitted[name], rel=1e-6, abs=1e-7), name
    # And they moved with the corners.
    assert any(page[p["name"]] != p["rgb"] for p in chart["patches"])

    # Back at the corners found: the values found.
    back = server.post("/api/session/%s/measure" % sid, json={"corners": FOUND}).json()
    assert back["patches"] == chart["patches"]


@pytest.mark.parametrize("corners, expected", [
    ([548, 20, 20, 20, 20, 332, 548, 332], 200),  # anticlockwise, not said to be mirrored: refused in words
    ([20, 20, 548, 20, 20, 332, 548, 332], 200),  # crossed
    ([20, 20, 548, 20], 400),
    ([20, 20, 548, 20, 548, 332, 20, "332"], 400),
    (None, 400),
])
def test_corners_that_make_no_chart_are_refused(server, corners, expected):
    sid, _ = located(server)
    r = server.post("/api/session/%s/measure" % sid, json={"corners": corners})
    assert r.status_code == expected
    if expected == 200:
        d = r.json()
        assert not d["measured"] and d["error"] and d["corners"] == corners


def test_a_scan_with_no_chart_says_so_and_takes_the_corners_clicked(server, tmp_path):
    # A smooth photograph-like picture: nothing of a chart's grid in it.
    y, x = np.mgrid[0:240, 0:320]
    picture = np.stack([x * 200, y * 250, (x + y) * 110], -1).astype(np.uint16)
    path = tmp_path / "holiday.png"
    tintara.write_image(path, picture)
    sid = new_session(server)
    assert upload(server, sid, "scan", path.read_bytes(), "holiday.png").status_code == 200
    assert upload(server, sid, "reference", REFERENCE.read_bytes(), "R.txt").status_code == 200
    d = server.post("/api/session/%s/locate" % sid, json={"chart": "it8"}).json()
    assert not d["measured"] and not d["found"]
    assert d["error"] == "found no chart of layout it8 in holiday.png"
    assert server.post("/api/session/%s/fit" % sid, json=QUICK).status_code == 409

    # The sample, its chart placed where the user clicks.
    assert upload(server, sid, "scan", SCAN.read_bytes(), "it8-scan.tif").status_code == 200
    d = server.post("/api/session/%s/locate" % sid,
                    json={"chart": "it8", "corners": FOUND_TEXT}).json()
    assert d["measured"] and not d["found"] and d["corners"] == FOUND


def test_auto_chooses_the_layout_as_the_program_does_and_fits_its_bytes(server, program, tmp_path):
    # No chart named: auto, as `tintara fit --reference` alone.
    sid = new_session(server)
    assert upload(server, sid, "scan", SCAN.read_bytes(), "it8-scan.tif").status_code == 200
    assert upload(server, sid, "reference", REFERENCE.read_bytes(), "it8-reference.txt").status_code == 200
    chart = server.post("/api/session/%s/locate" % sid, json={}).json()
    assert chart["measured"] and chart["found"] and chart["corners"] == FOUND
    layout = chart["layout"]
    assert (layout["name"], layout["words"], layout["chosen"], layout["references"]) == ("it8", "it8 (IT8.7)", True, 288)

    for source in (SCAN, REFERENCE):
        (tmp_path / source.name).write_bytes(source.read_bytes())
    run = subprocess.run([str(program), "fit", "--terms", "7", "--reference", "it8-reference.txt",
                          "-o", "theirs.ini", "it8-scan.tif"], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    said = [line for line in (run.stdout + run.stderr).splitlines() if line.startswith("chart layout ")]
    # The program's words, under the names the page was given; the layouts
    # named alike are those installed here, the same for both.
    assert said == [layout["choice"]]
    alike = said[0].partition("also named alike: ")[2].rstrip(")")
    assert layout["alike"] == (alike.split(", ") if alike else [])

    assert server.post("/api/session/%s/fit" % sid, json=QUICK).status_code == 202
    assert finished(server, sid)["state"] == "written"
    assert server.get("/api/session/%s/download/profile" % sid).content == (tmp_path / "theirs.ini").read_bytes()


@pytest.mark.parametrize("scan, reference, error", [
    # The sample's reference fits a layout; the scan shows none: the first
    # layout it fits is named, and the corners a user gives measured in it.
    ("holiday", REFERENCE.read_bytes(), "found no chart of layout it8 (IT8.7) in holiday.png"),
    # A reference of patches no layout has: said, with the user's name, in
    # the library's words (no option of the program to give).
    ("sample", b"CGATS.17\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\n"
               b"END_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\nPaper 95 0 2\nInk1 50 60 10\n"
               b"Ink2 40 -20 -40\nEND_DATA\n",
     "R.txt: no chart layout known here has patches named as the reference's"),
])
def test_auto_that_finds_no_layout_or_no_chart_says_why(server, tmp_path, scan, reference, error):
    sid = new_session(server)
    if scan == "holiday":
        y, x = np.mgrid[0:240, 0:320]
        tintara.write_image(tmp_path / "holiday.png", np.stack([x * 200, y * 250, (x + y) * 110], -1).astype(np.uint16))
        data, name = (tmp_path / "holiday.png").read_bytes(), "holiday.png"
    else:
        data, name = SCAN.read_bytes(), "it8-scan.tif"
    assert upload(server, sid, "scan", data, name).status_code == 200
    assert upload(server, sid, "reference", reference, "R.txt").status_code == 200
    d = server.post("/api/session/%s/locate" % sid, json={"chart": "auto"}).json()
    assert not d["measured"] and not d["found"]
    assert d["error"].startswith(error) and "--chart" not in d["error"]
    assert folder_of(server, sid) not in json.dumps(d)
    assert server.post("/api/session/%s/fit" % sid, json=QUICK).status_code == 409
    if scan == "holiday":
        assert d["layout"]["name"] == "it8" and d["layout"]["chosen"] and d["layout"]["choice"] == ""
        m = server.post("/api/session/%s/measure" % sid, json={"corners": [20, 20, 300, 20, 300, 220, 20, 220]})
        assert m.json()["measured"] and len(m.json()["patches"]) == 288
    else:
        assert d["layout"] is None
        assert server.post("/api/session/%s/measure" % sid, json={"corners": FOUND}).status_code == 409


def test_uploads_too_big_are_refused_and_leave_nothing(server):
    sid = new_session(server)
    folder = pathlib.Path(folder_of(server, sid))
    limit = 4 << 20

    def chunks(total):
        # No Content-Length: refused as the body passes the limit.
        for start in range(0, total, 1 << 16):
            yield b"\0" * min(1 << 16, total - start)

    cases = [("scan", b"\0" * (limit + 1)), ("scan", chunks(limit + 1)), ("reference", b"x" * ((1 << 20) + 1))]
    for kind, body in cases:
        r = server.put("/api/session/%s/%s" % (sid, kind), content=body, headers={"X-File-Name": "big"})
        assert r.status_code == 413, (kind, r.text)
        assert "larger than the limit" in r.json()["error"]
        assert list(folder.iterdir()) == []
    # At the limit it is read, and then judged by what it is.
    r = server.put("/api/session/%s/scan" % sid, content=b"\0" * limit, headers={"X-File-Name": "big"})
    assert r.status_code == 415


@pytest.mark.parametrize("name, data", [
    ("notes.tif", b"Meeting at ten; bring the charts.\n" * 20),
    ("empty.png", b""),
    ("cut.tif", SCAN.read_bytes()[:4000]),
    ("reference.tif", REFERENCE.read_bytes()),
])
def test_what_is_no_image_is_refused_as_a_scan(server, name, data):
    sid = new_session(server)
    r = upload(server, sid, "scan", data, name)
    assert r.status_code in (400, 415), r.text
    assert r.json()["error"]
    assert list(pathlib.Path(folder_of(server, sid)).iterdir()) == []
    assert server.get("/api/session/%s/view.png" % sid).status_code == 404


@pytest.mark.parametrize("given, shown", [
    ("..%2F..%2F..%2Fetc%2Fpasswd", "passwd"),
    ("%2Ftmp%2Fscan.tif", "scan.tif"),
    ("C%3A%5CScans%5Cchart.tif", "chart.tif"),
    ("..", "scan"),
    ("a%0A%5BMatrix%5D%0AT0%3D9.tif", "a_[Matrix]_T0_9.tif"),
])
def test_a_path_in_a_file_name_is_never_a_path(server, given, shown):
    sid = new_session(server)
    folder = pathlib.Path(folder_of(server, sid))
    r = upload(server, sid, "scan", SCAN.read_bytes(), given)
    assert r.status_code == 200
    assert r.json()["name"] == shown
    assert sorted(p.name for p in folder.iterdir()) == ["scan", "view.png"]
    assert oct(folder.stat().st_mode & 0o777) == "0o700"


def test_one_fit_a_session_and_a_bounded_queue(server):
    gate = threading.Event()
    # The one fitting thread held, so that the fits below stay queued.
    server.sessions.pool.submit(gate.wait)
    try:
        first, _ = located(server)
        second, _ = located(server)
        third, _ = located(server)
        assert server.post("/api/session/%s/fit" % first, json=QUICK).status_code == 202
        again = server.post("/api/session/%s/fit" % first, json=QUICK)
        assert again.status_code == 409 and "already running" in again.json()["error"]
        assert server.post("/api/session/%s/fit" % second, json=QUICK).status_code == 202
        busy = server.post("/api/session/%s/fit" % third, json=QUICK)
        assert busy.status_code == 503 and "busy" in busy.json()["error"]
        # The page stays usable while its fit waits or runs.
        assert server.get("/api/session/%s/fit" % first).json()["state"] == "queued"
        assert server.post("/api/session/%s/measure" % first, json={"corners": FOUND}).json()["measured"]
    finally:
        gate.set()
    assert finished(server, first)["state"] == "written"
    assert finished(server, second)["state"] == "written"
    # The queue has room again, and the first session may fit again.
    assert server.post("/api/session/%s/fit" % third, json=QUICK).status_code == 202
    assert server.post("/api/session/%s/fit" % first, json=QUICK).status_code == 202
    assert finished(server, third)["state"] == "written"
    assert finished(server, first)["state"] == "written"


@pytest.mark.parametrize("when", ["idle", "queued", "running"])
def test_a_session_that_ends_leaves_no_folder_even_mid_fit(server, when):
    sid, _ = located(server)
    folder = pathlib.Path(folder_of(server, sid))
    gate = threading.Event()
    server.sessions.pool.submit(gate.wait)
    job = None
    try:
        if when != "idle":
            assert server.post("/api/session/%s/fit" % sid, json={"terms": "auto"}).status_code == 202
            job = server.sessions.sessions[sid].fit
        if when == "running":
            gate.set()
            wait_for(lambda: job.state == "running" and job.done > 0, "the fit to start")
        assert server.delete("/api/session/%s" % sid).status_code == 200
        if when == "idle":
            assert not folder.exists()
        assert server.get("/api/session/%s/fit" % sid).status_code == 404
        assert server.put("/api/session/%s/reference" % sid, content=b"x").status_code == 404
    finally:
        gate.set()
    wait_for(lambda: not folder.exists(), "the session's folder to be removed")
    wait_for(lambda: server.sessions.pending == 0, "the fit to end")
    if job is not None:
        assert job.state == ("failed" if when == "queued" else "written")


def test_a_refused_fit_says_what_the_gate_says_and_is_written_only_when_forced(server):
    sid, _ = located(server)
    for force in (False, "yes", 1):
        body = dict(QUICK, corners=SHIFTED, force=force)
        assert server.post("/api/session/%s/fit" % sid, json=body).status_code == 202
        d = finished(server, sid)
        assert d["state"] == "refused", force
        assert d["error"].startswith("no profile written: ")
        assert d["remedy"] == "check_chart"
        refusals = [line for line in d["report_text"].splitlines() if line.startswith("refused: ")]
        assert refusals and all(line[len("refused: "):] in d["problems"] for line in refusals)
        assert server.get("/api/session/%s/download/profile" % sid).status_code == 409
        assert server.get("/api/session/%s/download/report" % sid).status_code == 200
    assert server.post("/api/session/%s/fit" % sid, json=dict(QUICK, corners=SHIFTED, force=True)).status_code == 202
    d = finished(server, sid)
    assert d["state"] == "written" and d["forced"] and d["problems"]
    assert "WARNING" in server.get("/api/session/%s/download/profile" % sid).text


def test_the_choices_are_the_programs(server, program):
    choices = server.get("/api/choices").json()
    assert choices["layouts"] == ["auto", "it8", "colorchecker24"] and choices["max_upload_mb"] == 4
    # Every space the program names in its help, in its order.
    help_text = subprocess.run([str(program), "fit", "--help"], capture_output=True, text=True).stdout
    assert choices["spaces"][0] == "srgb" and len(choices["spaces"]) > 1
    assert all(name in help_text for name in choices["spaces"])


def test_the_token_guards_every_request_when_given():
    app = create_app(token="s3cret-token")
    paths = ("/", "/static/page.js", "/static/page.css", "/api/choices")
    with TestClient(app) as client:
        for path in paths:
            assert client.get(path).status_code == 403
            assert client.get(path + "?token=wrong").status_code == 403
            assert client.get(path, headers={"X-Tintara-Token": "s3cret-tokeN"}).status_code == 403
            assert client.get(path, headers={"Cookie": "tintara_token=wrong"}).status_code == 403
        assert client.post("/api/session").status_code == 403
        assert client.get("/api/choices", headers={"X-Tintara-Token": "s3cret-token"}).status_code == 200
    # The address with the token opens the page; the browser keeps it for
    # the page's own script, style, view and API.
    with TestClient(create_app(token="s3cret-token")) as browser:
        page = browser.get("/?token=s3cret-token")
        assert page.status_code == 200
        assert "httponly" in page.headers["set-cookie"].lower()
        assert "samesite=strict" in page.headers["set-cookie"].lower()
        for path in paths:
            assert browser.get(path).status_code == 200
        assert browser.post("/api/session").status_code == 200


@pytest.mark.parametrize("host, token", [
    ("127.0.0.1", False), ("127.0.0.2", False), ("::1", False), ("localhost", False),
    ("0.0.0.0", True), ("::", True), ("192.168.1.20", True), ("scanner-pc.local", True),
])
def test_a_page_open_to_other_machines_needs_the_token(host, token):
    assert needs_token(host) is token


def test_the_page_loads_nothing_from_elsewhere(server):
    static = pathlib.Path(tintara.__file__).parent / "serve" / "static"
    names = sorted(p.name for p in static.iterdir())
    assert {"index.html", "page.js", "page.css"} <= set(names)
    for name in names:
        text = (static / name).read_text()
        for marker in ("http://", "https://", "//cdn", "@import", "url("):
            assert marker not in text, (name, marker)
    page = server.get("/")
    assert 'src="static/page.js"' in page.text and 'href="static/page.css"' in page.text
    assert "default-src 'self'" in page.headers["content-security-policy"]
    # Only the shipped files, by name.
    assert server.get("/static/app.py").status_code == 404
    assert server.get("/static/..%2Fapp.py").status_code == 404


def test_ending_the_server_removes_every_session(tmp_path):
    sessions = Sessions()
    app = create_app(sessions=sessions)
    with TestClient(app) as client:
        sid = new_session(client)
        upload(client, sid, "scan", SCAN.read_bytes(), "it8-scan.tif")
        root = pathlib.Path(sessions.root)
        assert any(root.iterdir())
    assert not root.exists()
    assert os.path.basename(str(root)).startswith("tintara-serve-")


@pytest.fixture
def fitted(server):
    sid, _ = located(server)
    assert server.post("/api/session/%s/fit" % sid, json=QUICK).status_code == 202
    assert finished(server, sid)["state"] == "written"
    return sid


def test_the_icc_exports_and_their_self_check_are_the_programs(server, fitted, program, tmp_path):
    profile = server.get("/api/session/%s/download/profile" % fitted).content
    (tmp_path / "profile.ini").write_bytes(profile)
    for version in (4, 2):
        check = server.get("/api/session/%s/icc?version=%d" % (fitted, version)).json()
        ours = server.get("/api/session/%s/download/icc?version=%d" % (fitted, version)).content
        run = subprocess.run([str(program), "icc", "--version", str(version), "-o", "profile-v%d.icc" % version,
                              "profile.ini"], cwd=tmp_path, capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        theirs = (tmp_path / ("profile-v%d.icc" % version)).read_bytes()
        # The header's date and time (bytes 24 to 35) aside.
        assert len(ours) == len(theirs) == check["bytes"]
        assert ours[:24] + ours[36:] == theirs[:24] + theirs[36:]
        assert check["space"] == "srgb" and 0 < check["mean"] and check["mean"] <= check["max"]
        if check["rough"]:
            assert "tintara: warning: %s\n" % check["message"] in run.stderr
        else:
            assert check["message"] is None and "warning" not in run.stderr
    assert server.get("/api/session/%s/icc?version=3" % fitted).status_code == 400


def test_no_icc_without_a_written_profile(server):
    sid, _ = located(server)
    assert server.get("/api/session/%s/icc" % sid).status_code == 409
    assert server.post("/api/session/%s/fit" % sid, json=dict(QUICK, corners=SHIFTED)).status_code == 202
    assert finished(server, sid)["state"] == "refused"
    assert server.get("/api/session/%s/icc" % sid).status_code == 409
    assert server.get("/api/session/%s/download/icc" % sid).status_code == 409


def test_swatches_show_the_reference_and_the_corrected_colours(server, fitted):
    rows = {r["name"]: r for r in server.get("/api/session/%s/fit" % fitted).json()["patches"]}
    def channels(hex_colour):
        return [int(hex_colour[i:i + 2], 16) for i in (1, 3, 5)]
    assert min(channels(rows["GS0"]["reference_srgb"])) > 200  # the grey scale's white ...
    assert max(channels(rows["GS23"]["reference_srgb"])) < 60  # ... and its black
    for row in rows.values():
        if float(row["dE00_16bit"]) < 1:
            # Corrected close to its reference: a few codes of sRGB at most.
            gap = max(abs(a - b) for a, b in zip(channels(row["reference_srgb"]), channels(row["corrected_srgb"])))
            assert gap <= 12, row["name"]


@pytest.mark.parametrize("limit, within", [(100, True), (0.01, False), (None, True)])
def test_a_later_scan_is_judged_against_the_profile_fitted(server, fitted, tmp_path, limit, within):
    assert server.post("/api/session/%s/verify" % fitted, json={}).status_code == 409
    assert upload(server, fitted, "later", SCAN.read_bytes(), "later.tif").status_code == 200
    d = server.post("/api/session/%s/verify" % fitted, json={"max_mean": limit}).json()
    assert d["within"] is within
    (tmp_path / "profile.ini").write_bytes(server.get("/api/session/%s/download/profile" % fitted).content)
    direct = tintara.verify(tmp_path / "profile.ini", SCAN, chart="it8", reference=REFERENCE, max_mean=limit)
    assert d["judged_mean"] == direct.judged_mean and d["stats"] == direct.stats
    assert folder_of(server, fitted) not in d["text"]


def test_a_later_scan_against_a_profile_given(server, example_profile):
    sid, _ = located(server)
    assert upload(server, sid, "later", SCAN.read_bytes(), "later.tif").status_code == 200
    assert server.post("/api/session/%s/verify" % sid, json={"profile": "uploaded"}).status_code == 409
    # A picture is no profile: refused in the module's words, named as given.
    assert upload(server, sid, "profile", SCAN.read_bytes()[:5000], "mine.ini").status_code == 200
    r = server.post("/api/session/%s/verify" % sid, json={"profile": "uploaded"})
    assert r.status_code == 422 and r.json()["error"].startswith("mine.ini: not a profile")
    assert upload(server, sid, "profile", pathlib.Path(example_profile).read_bytes(), "example.ini").status_code == 200
    d = server.post("/api/session/%s/verify" % sid, json={"profile": "uploaded", "max_mean": 1}).json()
    assert d["within"] is False and d["judged_mean"] > 1
    # A later scan that is no image is refused at once.
    assert upload(server, sid, "later", b"not a scan", "later.tif").status_code == 415


@pytest.mark.parametrize("name, bits, options", [
    ("chart.png", 16, {}),
    ("chart.png", 8, {}),
    ("chart.ppm", 16, {}),
    ("chart.jpg", 8, {}),
    ("chart.tif", 8, {"compression": "deflate"}),
])
def test_every_format_and_depth_is_shown_and_its_chart_found(server, tmp_path, name, bits, options):
    pixels = tintara.read_image(SCAN).pixels[..., :3]
    if bits == 8:
        pixels = (pixels >> 8).astype(np.uint8)
    path = tmp_path / name
    tintara.write_image(path, np.ascontiguousarray(pixels), **options)
    sid = new_session(server)
    d = upload(server, sid, "scan", path.read_bytes(), name).json()
    assert (d["width"], d["height"], d["bits"]) == (789, 574, bits)
    assert upload(server, sid, "reference", REFERENCE.read_bytes(), "R.txt").status_code == 200
    chart = server.post("/api/session/%s/locate" % sid, json={"chart": "it8"}).json()
    # Each format's own pixels: the corners within a pixel and a half.
    assert chart["found"] and chart["corners"] == pytest.approx(FOUND, abs=1.5)


def test_a_large_scan_is_shown_reduced_and_measured_in_its_own_pixels(tmp_path):
    # The sample at three times its size: 2367 pixels across, shown halved.
    pixels = tintara.read_image(SCAN).pixels[..., :3]
    big = np.ascontiguousarray(np.repeat(np.repeat(pixels, 3, 0), 3, 1))
    path = tmp_path / "big.tif"
    tintara.write_image(path, big)
    with TestClient(create_app(max_upload_mb=64)) as client:
        shown_reduced(client, path, tmp_path)


def shown_reduced(server, path, tmp_path):
    sid = new_session(server)
    d = upload(server, sid, "scan", path.read_bytes(), "big.tif").json()
    assert d["view"] == {"reduce": 2, "width": 1184, "height": 861}
    view = tmp_path / "view.png"
    view.write_bytes(server.get("/api/session/%s/view.png" % sid).content)
    assert tintara.read_image(view).pixels.shape == (861, 1184, 3)
    assert upload(server, sid, "reference", REFERENCE.read_bytes(), "R.txt").status_code == 200
    chart = server.post("/api/session/%s/locate" % sid, json={"chart": "it8"}).json()
    assert chart["found"]
    assert chart["corners"] == pytest.approx([3 * v for v in FOUND], abs=3)
