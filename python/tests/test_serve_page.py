"""The profile maker's page in a real browser: headless Chromium driven by
Selenium against `python3 -m tintara.serve`, both started here. The sample
scan and reference are uploaded, the layout the page chose from the
reference shown, the grid awaited, a corner dragged off and back, the fit
made and its profile downloaded and compared with `tintara fit`'s; corners
clicked half a patch off give the gate's refusal; a chart the finder cannot
match is fitted from the corners clicked. Each step leaves a screenshot in
the build folder (serve-page/)."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

from conftest import BUILD

webdriver = pytest.importorskip("selenium.webdriver",
                                reason="python3-selenium is not installed (scripts/packages/page.list)")
pytest.importorskip("fastapi", reason="python3-fastapi is not installed (scripts/packages/python.list)")
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

SAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "samples"
SCAN = SAMPLES / "it8-scan.tif"
REFERENCE = SAMPLES / "it8-reference.txt"
SHOTS = BUILD / "serve-page"
# Generous: a waiting limit so that a broken page fails instead of hanging,
# no measure of speed.
PATIENCE = 120


def _browser_binaries():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        pytest.skip("headless Chromium is not installed (chromium, chromium-driver: scripts/packages/page.list)")
    return chromium, driver


@pytest.fixture(scope="module")
def server(program):
    # Started as a user starts it: `tintara serve`, on this interpreter.
    env = dict(os.environ, TINTARA_PYTHON=sys.executable)
    process = subprocess.Popen([str(program), "serve", "--port", "0"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env)
    line = process.stdout.readline()
    if not line.startswith("tintara serve: open "):
        process.kill()
        pytest.fail("the server did not start: %r %s" % (line, process.stderr.read()))
    yield line.split("open ", 1)[1].strip()
    process.terminate()
    process.wait(timeout=30)


@pytest.fixture(scope="module")
def downloads():
    folder = tempfile.mkdtemp(prefix="tintara-page-downloads-")
    yield pathlib.Path(folder)
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="module")
def browser(downloads):
    chromium, driver_path = _browser_binaries()
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix="tintara-page-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    arguments = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1400,1800",
                 "--disable-dev-shm-usage"]  # a container's small /dev/shm crashes its renderer
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    for argument in arguments:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                              "download.prompt_for_download": False})
    try:
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
    except Exception as error:  # noqa: BLE001 - a browser that cannot start here is a skip, with why
        shutil.rmtree(profile, ignore_errors=True)
        pytest.skip("headless Chromium does not start here: %s" % str(error).splitlines()[0])
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(downloads)})
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def shot(driver, name):
    SHOTS.mkdir(parents=True, exist_ok=True)
    driver.save_screenshot(str(SHOTS / (name + ".png")))


def wait(driver, condition, what):
    try:
        return WebDriverWait(driver, PATIENCE, poll_frequency=0.05).until(lambda d: condition(d))
    except Exception:
        shot(driver, "failed-waiting")
        pytest.fail("gave up waiting for %s; the page says: %s" % (
            what, driver.find_element(By.TAG_NAME, "main").text[:2000]))


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def corner_offset(driver, index):
    """Where corner index is on the overlay, from the overlay's centre in
    CSS pixels (Selenium's offsets)."""
    return driver.execute_script("""
        const c = state.corners, canvas = document.getElementById('overlay'), box = canvas.getBoundingClientRect();
        const k = box.width / canvas.width / state.scan.view.reduce;
        return [c[2 * arguments[0]] * k - box.width / 2, c[2 * arguments[0] + 1] * k - box.height / 2];
    """, index)


def scan_offset(driver, x, y):
    return driver.execute_script("""
        const canvas = document.getElementById('overlay'), box = canvas.getBoundingClientRect();
        const k = box.width / canvas.width / state.scan.view.reduce;
        return [arguments[0] * k - box.width / 2, arguments[1] * k - box.height / 2];
    """, x, y)


def fresh_download(folder, name, before):
    def done():
        path = folder / name
        return path.exists() and not any(p.suffix == ".crdownload" for p in folder.iterdir()) and \
            path.stat().st_mtime_ns != before
    end = time.monotonic() + PATIENCE
    while not done():
        if time.monotonic() > end:
            pytest.fail("%s was not downloaded: %s" % (name, sorted(p.name for p in folder.iterdir())))
        time.sleep(0.05)
    return (folder / name).read_bytes()


def test_a_profile_made_in_the_page_is_the_programs(server, browser, downloads, program, tmp_path):
    d = browser
    d.get(server)
    wait(d, lambda d: d.execute_script("return state.session !== null"), "the session")
    shot(d, "1-empty")

    d.find_element(By.ID, "scan-file").send_keys(str(SCAN))
    d.find_element(By.ID, "reference-file").send_keys(str(REFERENCE))
    wait(d, lambda d: "Chart found turned 0°" in text(d, "locate-status"), "the chart to be found")
    assert "288 patches measured" in text(d, "locate-status")
    assert text(d, "corners-text") == "107.81,105.24,683.78,109.26,681.27,468.32,105.31,464.3"
    # No layout named: the page's default, auto, chose it from the reference and says so.
    assert d.find_element(By.ID, "layout").get_attribute("value") == "auto"
    chosen = text(d, "layout-status")
    assert chosen.startswith("Layout it8 (IT8.7), chosen from the reference's 288 patch names.")
    alike = d.execute_script("return state.located.layout.alike")
    assert ("The reference also fits " + ", ".join(alike) in chosen) == bool(alike)
    found = d.execute_script("return state.found")
    first = d.execute_script("return state.located.patches[0].rgb")
    shot(d, "2-found")

    # A corner dragged off: the grid follows and the patches are measured there.
    canvas = d.find_element(By.ID, "overlay")
    x, y = corner_offset(d, 0)
    drag = ActionChains(d, duration=50)
    drag.move_to_element_with_offset(canvas, round(x), round(y)).click_and_hold().move_by_offset(25, 15).perform()
    wait(d, lambda d: d.execute_script("return !state.measuring && state.located.corners[0] > 110"),
         "the patches at the moved corner")
    assert d.execute_script("return state.located.patches[0].rgb") != first
    assert text(d, "corners-text") != "107.81,105.24,683.78,109.26,681.27,468.32,105.31,464.3"
    assert "measured at the corners given" in text(d, "locate-status")
    shot(d, "3-dragged")
    # ... and back: it snaps to the corner found.
    ActionChains(d, duration=50).move_by_offset(-25, -15).release().perform()
    wait(d, lambda d: d.execute_script("return !state.measuring && state.located.corners[0] === 107.81"),
         "the corner back where it was found")
    assert d.execute_script("return state.corners") == found
    assert text(d, "corners-text") == "107.81,105.24,683.78,109.26,681.27,468.32,105.31,464.3"
    assert d.execute_script("return state.located.patches[0].rgb") == first
    shot(d, "4-back")

    terms = d.find_element(By.ID, "terms")
    terms.clear()
    terms.send_keys("7")
    d.find_element(By.ID, "fit").click()
    wait(d, lambda d: text(d, "fit-status") == "Profile made.", "the fit")
    assert "written" in text(d, "verdict") or "T = 7" in text(d, "verdict")
    assert d.find_elements(By.CSS_SELECTOR, "#patch-table tbody tr").__len__() == 288
    assert text(d, "space-warning").startswith("warning: 56 of the 288 reference colours lie outside srgb")
    assert "chosen" in text(d, "trials")
    # The patch table, worst first; a click on a heading sorts by it, a second turns it round.
    def column(name):
        return d.execute_script("""
            const heads = [...document.querySelectorAll('#patch-table th')].map((th) => th.textContent.split(' ')[0]);
            const at = heads.indexOf(arguments[0]);
            return [...document.querySelectorAll('#patch-table tbody tr')].map((tr) => tr.children[at].textContent);
        """, name)
    errors = [float(v) for v in column("dE00_16bit")]
    assert errors == sorted(errors, reverse=True)
    heading = [th for th in d.find_elements(By.CSS_SELECTOR, "#patch-table th") if th.text.startswith("dE00_8bit")][0]
    heading.click()
    errors = [float(v) for v in column("dE00_8bit")]
    assert errors == sorted(errors, reverse=True)
    [th for th in d.find_elements(By.CSS_SELECTOR, "#patch-table th") if th.text.startswith("dE00_8bit")][0].click()
    assert [float(v) for v in column("dE00_8bit")] == sorted(errors)
    # The heat map: the patches filled by their error, so the chart's pixels change.
    before_heat = d.execute_script("return document.getElementById('overlay').toDataURL()")
    d.find_element(By.ID, "heat").click()
    assert d.execute_script("return document.getElementById('overlay').toDataURL()") != before_heat
    d.execute_script("document.getElementById('chart').scrollIntoView()")
    shot(d, "5-fitted")

    before = (downloads / "profile.ini").stat().st_mtime_ns if (downloads / "profile.ini").exists() else None
    d.find_element(By.ID, "download-profile").click()
    ours = fresh_download(downloads, "profile.ini", before)

    for source in (SCAN, REFERENCE):
        (tmp_path / source.name).write_bytes(source.read_bytes())
    # The program choosing the layout itself, as the page did.
    run = subprocess.run([str(program), "fit", "-q", "--terms", "7", "--reference",
                          "it8-reference.txt", "-o", "theirs.ini", "it8-scan.tif"],
                         cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert ours == (tmp_path / "theirs.ini").read_bytes()


def test_corners_clicked_off_the_chart_give_the_gates_refusal(server, browser):
    d = browser
    d.get(server)
    wait(d, lambda d: d.execute_script("return state.session !== null"), "the session")
    d.find_element(By.ID, "scan-file").send_keys(str(SCAN))
    d.find_element(By.ID, "reference-file").send_keys(str(REFERENCE))
    wait(d, lambda d: "Chart found" in text(d, "locate-status"), "the chart to be found")

    # Clicked as for a chart the finder missed, half a patch to the right.
    d.find_element(By.ID, "restart-corners").click()
    canvas = d.find_element(By.ID, "overlay")
    for x, y in ((120, 105), (696, 109), (693, 468), (117, 464)):
        ox, oy = scan_offset(d, x, y)
        ActionChains(d).move_to_element_with_offset(canvas, round(ox), round(oy)).click().perform()
    wait(d, lambda d: d.execute_script("return !state.measuring && state.located && state.located.corners[0] > 113"),
         "the patches at the corners clicked")
    assert "measured at the corners given" in text(d, "locate-status")
    shot(d, "6-clicked")

    terms = d.find_element(By.ID, "terms")
    terms.clear()
    terms.send_keys("7")
    d.find_element(By.ID, "fit").click()
    wait(d, lambda d: "no profile written" in text(d, "fit-status"), "the refusal")
    status, verdict = text(d, "fit-status"), text(d, "verdict")
    refusals = [line[len("refused: "):] for line in verdict.splitlines() if line.startswith("refused: ")]
    assert refusals and all(r in status for r in refusals)
    assert "tick 'write the profile even if it fails the checks'" in status
    assert not d.find_element(By.ID, "download-profile").is_displayed()
    shot(d, "7-refused")


def test_a_chart_the_finder_cannot_match_is_made_a_profile_by_clicking_its_corners(server, browser, tmp_path):
    # The sample as a scanner without its tone curve gives it (each sample
    # cubed): the field is plain to see, its colours fit the reference in
    # no orientation.
    import numpy as np
    import tintara
    pixels = tintara.read_image(SCAN).pixels[..., :3].astype(np.float64) / 65535.0
    scan = tmp_path / "raw-scan.tif"
    tintara.write_image(scan, np.ascontiguousarray(np.round(pixels ** 3 * 65535.0).astype(np.uint16)))

    d = browser
    d.get(server)
    wait(d, lambda d: d.execute_script("return state.session !== null"), "the session")
    d.find_element(By.ID, "reference-file").send_keys(str(REFERENCE))
    d.find_element(By.ID, "scan-file").send_keys(str(scan))
    wait(d, lambda d: d.execute_script("const s = document.getElementById('locate-status'); "
                                       "return s.className === 'error' || s.textContent.startsWith('Chart found')"),
         "the finder's answer")
    status = text(d, "locate-status")
    if "Chart found" not in status:
        assert "its colours fit the reference in no orientation" in status
        assert "Click the chart's four corners" in status
        assert d.find_element(By.ID, "fit").get_attribute("disabled")
    shot(d, "8-not-found")

    d.find_element(By.ID, "restart-corners").click()
    canvas = d.find_element(By.ID, "overlay")
    for x, y in ((108, 105), (684, 109), (681, 468), (105, 464)):
        ox, oy = scan_offset(d, x, y)
        ActionChains(d).move_to_element_with_offset(canvas, round(ox), round(oy)).click().perform()
    wait(d, lambda d: d.execute_script("return !state.measuring && state.located !== null && "
                                       "state.located.measured && state.clicks === null"),
         "the patches at the corners clicked")
    assert "288 patches measured" in text(d, "locate-status")
    shot(d, "9-clicked")
    d.find_element(By.ID, "fit").click()
    wait(d, lambda d: text(d, "fit-status") == "Profile made." or "no profile" in text(d, "fit-status"), "the fit")
    assert text(d, "fit-status") == "Profile made."
    assert d.find_element(By.ID, "download-profile").is_displayed()
    shot(d, "10-fitted")
