// The profile maker's page. Every figure comes from the server, which has
// it from the tintara module; this script draws and words them. The grid is
// drawn here as the corners move (the bilinear map of the field's unit
// square into the corners, only to draw); the patch values at the corners
// always come from the server.
"use strict";

const token = new URLSearchParams(location.search).get("token");
const state = {
  session: null, scan: null, located: null, corners: null, found: null, mirrored: false,
  areas: [], clicks: null, drag: null, measuring: false, measureAgain: false, flagged: {},
  patchRows: [], sortKey: "dE00_16bit", sortDown: true,  // the worst patches first
};

const $ = (id) => document.getElementById(id);

async function api(method, path, body, headers) {
  const h = Object.assign({}, headers || {});
  if (token) h["X-Tintara-Token"] = token;
  let data = body;
  if (body !== undefined && !(body instanceof Blob) && !(body instanceof ArrayBuffer)) {
    h["Content-Type"] = "application/json";
    data = JSON.stringify(body);
  }
  const r = await fetch(path, { method, headers: h, body: data });
  let answer = {};
  try { answer = await r.json(); } catch (e) { answer = {}; }
  if (!r.ok) throw new Error(answer.error || ("the server answered " + r.status));
  return answer;
}

function withToken(path) {
  return token ? path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) : path;
}

function say(id, text, kind) {
  const el = $(id);
  el.textContent = text;
  el.className = kind || "status";
}

async function start() {
  const choices = await api("GET", "/api/choices");
  for (const name of choices.layouts.concat(["grid:6x4"])) $("layouts").appendChild(new Option(name, name));
  for (const name of choices.spaces) $("space").add(new Option(name, name));
  state.session = (await api("POST", "/api/session")).id;
  // The session's uploads are removed when the page is closed.
  window.addEventListener("pagehide", () => {
    navigator.sendBeacon(withToken("/api/session/" + state.session + "/end"));
  });
  wireDrop("scan-drop", "scan-file", uploadScan);
  wireDrop("reference-drop", "reference-file", uploadReference);
  $("layout").addEventListener("change", locate);
  $("mirrored").addEventListener("change", () => {
    state.mirrored = $("mirrored").checked;
    if (state.corners) measureNow();
  });
  $("restart-corners").addEventListener("click", () => { state.clicks = []; state.corners = null; draw();
    say("locate-status", "Click the chart's top left corner."); });
  $("copy-corners").addEventListener("click", () => navigator.clipboard && navigator.clipboard.writeText($("corners-text").textContent));
  $("fit").addEventListener("click", fit);
  $("heat").addEventListener("change", draw);
  $("icc-4").addEventListener("click", () => exportIcc(4));
  $("icc-2").addEventListener("click", () => exportIcc(2));
  wireDrop("later-drop", "later-file", (f) => uploadPlain("later", f, "verify-status"));
  wireDrop("profile-drop", "profile-file", (f) => { $("verify-profile").value = "uploaded"; uploadPlain("profile", f, "verify-status"); });
  $("verify").addEventListener("click", verify);
  const canvas = $("overlay");
  canvas.addEventListener("pointerdown", pointerDown);
  canvas.addEventListener("pointermove", pointerMove);
  canvas.addEventListener("pointerup", pointerUp);
  canvas.addEventListener("pointercancel", pointerUp);
  say("scan-status", "Limits: scans up to " + choices.max_upload_mb + " MB, reference files up to " + choices.max_text_mb + " MB.");
}

function wireDrop(dropId, inputId, handle) {
  const drop = $(dropId), input = $(inputId);
  input.addEventListener("change", () => input.files[0] && handle(input.files[0]));
  drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault(); drop.classList.remove("over");
    if (e.dataTransfer.files[0]) handle(e.dataTransfer.files[0]);
  });
}

async function uploadScan(file) {
  say("scan-status", "Reading " + file.name + " ...");
  try {
    const s = await api("PUT", "/api/session/" + state.session + "/scan", file,
                        { "X-File-Name": encodeURIComponent(file.name) });
    state.scan = s;
    state.located = state.corners = state.found = null;
    const img = $("view");
    await new Promise((ok, fail) => {
      img.onload = ok; img.onerror = () => fail(new Error("the view did not load"));
      img.src = withToken("/api/session/" + state.session + "/view.png?t=" + Date.now());
    });
    const canvas = $("overlay");
    canvas.width = s.view.width; canvas.height = s.view.height;
    say("scan-status", s.name + ": " + s.width + " x " + s.height + " pixels, " + s.bits + " bits a sample" +
        (s.view.reduce > 1 ? " (shown reduced " + s.view.reduce + " times)" : ""));
    draw();
    await locate();
  } catch (e) {
    say("scan-status", e.message, "error");
  }
}

async function uploadReference(file) {
  try {
    const r = await api("PUT", "/api/session/" + state.session + "/reference", file,
                        { "X-File-Name": encodeURIComponent(file.name) });
    say("scan-status", $("scan-status").textContent.split("\n")[0] + "\nreference: " + r.name);
    await locate();
  } catch (e) {
    say("scan-status", e.message, "error");
  }
}

async function locate() {
  if (!state.scan || !$("reference-file").files.length && !state.referenceGiven) {
    if (state.scan) say("locate-status", "Now the reference file of the chart.");
    return;
  }
  state.referenceGiven = true;
  say("locate-status", "Looking for the chart ...");
  try {
    const d = await api("POST", "/api/session/" + state.session + "/locate", { chart: $("layout").value });
    showChart(d, true);
  } catch (e) {
    say("locate-status", e.message, "error");
  }
}

// Which layout the chart is measured in, and for "auto" how it was chosen.
function showLayout(layout, found) {
  if (!layout) { say("layout-status", ""); return; }
  if (!layout.chosen) { say("layout-status", "Measured as " + layout.words + "."); return; }
  let text = "Layout " + layout.words + ", chosen from the reference's " + layout.references + " patch names.";
  if (layout.alike.length) {
    text += " The reference also fits " + layout.alike.join(", ") + "; " +
      (found ? "this one was taken because its colours agree best with the reference."
             : "the first is measured at the corners you give.");
  }
  say("layout-status", text);
}

function showChart(d, fresh) {
  state.areas = d.areas || state.areas;
  if (fresh) {
    showLayout(d.layout, d.found);
    state.candidates = d.candidates || [];
    const list = $("candidates");
    list.replaceChildren();
    state.candidates.forEach((c, i) => {
      const li = document.createElement("li");
      li.textContent = (i + 1) + ": " + (c.why || "taken") + "; --corners " + c.text + " ";
      const use = document.createElement("button");
      use.type = "button"; use.textContent = "use";
      use.addEventListener("click", () => { state.corners = c.corners.slice(); state.mirrored = c.mirrored;
        $("mirrored").checked = c.mirrored; measureNow(); });
      li.appendChild(use);
      list.appendChild(li);
    });
  }
  if (d.measured) {
    state.located = d;
    state.corners = d.corners.slice();
    state.mirrored = d.mirrored;
    $("mirrored").checked = d.mirrored;
    if (fresh) state.found = d.found ? d.corners.slice() : null;
    state.flagged = d.flagged || {};
    $("corners-text").textContent = d.corners_argument;
    $("fit").disabled = false;
    const where = d.found && sameCorners(state.corners, state.found)
      ? "Chart found " + d.placement + ", tilted " + d.tilt.toFixed(2) + "°."
      : "Chart measured at the corners given.";
    say("locate-status", where + " " + d.patches.length + " patches measured.");
    const names = Object.keys(state.flagged);
    // As the diagnostic lists them: the first ten, then how many more.
    const shown = names.slice(0, 10).map((n) => n + ": " + state.flagged[n]);
    if (names.length > 10) shown.push("and " + (names.length - 10) + " more flagged");
    say("flags", names.length ? names.length + " flagged (outlined red):\n" + shown.join("\n") : "No patch flagged.");
  } else {
    $("fit").disabled = true;
    say("locate-status", d.error + (fresh && !d.corners ? "\nClick the chart's four corners, top left first, going round clockwise." : ""), "error");
    if (fresh && !d.corners) { state.clicks = []; state.corners = null; }
  }
  draw();
}

function sameCorners(a, b) {
  return a && b && a.every((v, i) => v === b[i]);
}

// Scan pixels -> overlay pixels.
function toView(x, y) {
  const r = state.scan.view.reduce;
  return [x / r, y / r];
}

function mapUnit(c, u, v) {
  const x = (1 - u) * (1 - v) * c[0] + u * (1 - v) * c[2] + u * v * c[4] + (1 - u) * v * c[6];
  const y = (1 - u) * (1 - v) * c[1] + u * (1 - v) * c[3] + u * v * c[5] + (1 - u) * v * c[7];
  return toView(x, y);
}

function draw() {
  const canvas = $("overlay");
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (!state.scan) return;
  const scale = Math.max(1, canvas.width / 800);
  for (const c of state.candidates || []) {
    if (!c.why) continue;
    g.strokeStyle = "rgba(255,160,0,0.6)"; g.setLineDash([4 * scale, 4 * scale]); g.lineWidth = scale;
    quad(g, c.corners);
  }
  g.setLineDash([]);
  if (state.clicks) {
    g.fillStyle = "#f0f";
    for (const [x, y] of state.clicks) { const [vx, vy] = toView(x, y); g.fillRect(vx - 3 * scale, vy - 3 * scale, 6 * scale, 6 * scale); }
  }
  const c = state.corners;
  if (!c) return;
  g.lineWidth = 1.5 * scale;
  g.strokeStyle = "#0f0";
  quad(g, c);
  g.lineWidth = scale;
  const heat = $("heat").checked && state.errors ? state.errors : null;
  for (const a of state.areas) {
    if (heat && heat[a.name] !== undefined) {
      g.fillStyle = heatColour(heat[a.name]);
      const p = [mapUnit(c, a.u0, a.v0), mapUnit(c, a.u1, a.v0), mapUnit(c, a.u1, a.v1), mapUnit(c, a.u0, a.v1)];
      g.beginPath(); g.moveTo(p[0][0], p[0][1]);
      for (let i = 1; i < 4; i++) g.lineTo(p[i][0], p[i][1]);
      g.closePath(); g.fill();
    }
    g.strokeStyle = state.flagged[a.name] ? "#f33" : "rgba(0,255,255,0.9)";
    g.beginPath();
    const p = [mapUnit(c, a.u0, a.v0), mapUnit(c, a.u1, a.v0), mapUnit(c, a.u1, a.v1), mapUnit(c, a.u0, a.v1)];
    g.moveTo(p[0][0], p[0][1]);
    for (let i = 1; i < 4; i++) g.lineTo(p[i][0], p[i][1]);
    g.closePath(); g.stroke();
  }
  const labels = ["1", "2", "3", "4"];
  for (let i = 0; i < 4; i++) {
    const [vx, vy] = toView(c[2 * i], c[2 * i + 1]);
    g.fillStyle = "#ff0"; g.beginPath(); g.arc(vx, vy, 6 * scale, 0, 2 * Math.PI); g.fill();
    g.fillStyle = "#000"; g.font = (9 * scale) + "px sans-serif"; g.fillText(labels[i], vx - 3 * scale, vy + 3 * scale);
  }
}

// dE00 0 (green) through 3 (yellow) to 6 and more (red).
function heatColour(e) {
  const t = Math.max(0, Math.min(1, e / 6));
  const r = Math.round(255 * Math.min(1, 2 * t)), gr = Math.round(255 * Math.min(1, 2 * (1 - t)));
  return "rgba(" + r + "," + gr + ",0,0.85)";
}

function quad(g, c) {
  g.beginPath();
  for (let i = 0; i < 4; i++) { const [x, y] = toView(c[2 * i], c[2 * i + 1]); i ? g.lineTo(x, y) : g.moveTo(x, y); }
  g.closePath(); g.stroke();
}

// The pointer in scan pixels.
function scanPoint(e) {
  const canvas = $("overlay"), box = canvas.getBoundingClientRect();
  const r = state.scan.view.reduce;
  return [(e.clientX - box.left) * canvas.width / box.width * r, (e.clientY - box.top) * canvas.height / box.height * r];
}

function pointerDown(e) {
  if (!state.scan) return;
  const [x, y] = scanPoint(e);
  if (state.clicks) {
    state.clicks.push([x, y]);
    if (state.clicks.length === 4) {
      state.corners = [].concat(...state.clicks);
      state.clicks = null;
      measureNow();
    } else {
      say("locate-status", ["", "Now the top right corner.", "Now the bottom right corner.", "Now the bottom left corner."][state.clicks.length]);
    }
    draw();
    return;
  }
  if (!state.corners) return;
  const canvas = $("overlay"), box = canvas.getBoundingClientRect();
  const reach = 12 * state.scan.view.reduce * canvas.width / box.width;
  let best = -1, bestDistance = reach;
  for (let i = 0; i < 4; i++) {
    const d = Math.hypot(state.corners[2 * i] - x, state.corners[2 * i + 1] - y);
    if (d < bestDistance) { best = i; bestDistance = d; }
  }
  if (best < 0) return;
  state.drag = best;
  $("overlay").setPointerCapture(e.pointerId);
}

function pointerMove(e) {
  if (state.drag === null) return;
  const [x, y] = scanPoint(e);
  moveCorner(state.drag, x, y);
}

function moveCorner(i, x, y) {
  // Back within a view pixel of where the chart was found: snapped there, so
  // that the fit is the one made from the corners found.
  const canvas = $("overlay"), box = canvas.getBoundingClientRect();
  const snap = 3 * state.scan.view.reduce * canvas.width / box.width;
  if (state.found && Math.hypot(state.found[2 * i] - x, state.found[2 * i + 1] - y) <= snap) {
    x = state.found[2 * i]; y = state.found[2 * i + 1];
  }
  state.corners[2 * i] = x; state.corners[2 * i + 1] = y;
  draw();
  measureNow();
}

function pointerUp() {
  state.drag = null;
}

// One measurement in flight at a time; a move while it runs asks for one more.
async function measureNow() {
  if (state.measuring) { state.measureAgain = true; return; }
  state.measuring = true;
  try {
    do {
      state.measureAgain = false;
      const corners = state.corners.slice();
      const d = await api("POST", "/api/session/" + state.session + "/measure", { corners, mirrored: state.mirrored });
      if (!state.measureAgain) {
        if (d.measured) { d.found = state.found !== null; d.placement = state.located && state.located.placement; }
        showChart(d, false);
        if (!d.measured) { state.corners = corners; draw(); }
      }
    } while (state.measureAgain);
  } catch (e) {
    say("locate-status", e.message, "error");
  } finally {
    state.measuring = false;
  }
}

async function fit() {
  const terms = $("terms").value.trim();
  const body = {
    space: $("space").value, depth: $("depth").value, terms: terms === "auto" ? "auto" : Number(terms),
    positive: $("positive").value === "true", force: $("force").checked,
    corners: sameCorners(state.corners, state.found) ? null : state.located.corners_text,
    mirrored: state.mirrored,
  };
  try {
    await api("POST", "/api/session/" + state.session + "/fit", body);
  } catch (e) {
    say("fit-status", e.message, "error");
    return;
  }
  $("fit").disabled = true;
  $("progress").hidden = false;
  say("fit-status", "Fitting ...");
  poll();
}

async function poll() {
  let d;
  try {
    d = await api("GET", "/api/session/" + state.session + "/fit");
  } catch (e) {
    say("fit-status", e.message, "error");
    $("fit").disabled = false;
    return;
  }
  if (d.state === "queued" || d.state === "running") {
    $("progress").max = d.total || 1; $("progress").value = d.done;
    say("fit-status", d.state === "queued" ? "Waiting for other fits to finish ..." : "Fitting: " + d.done + " of " + d.total + " pieces done");
    setTimeout(poll, 250);
    return;
  }
  $("progress").hidden = true;
  $("fit").disabled = false;
  showFit(d);
}

// What the user can do about a refusal, in the page's terms.
const remedies = {
  corners: "Click the chart's four corners on the scan, then fit again.",
  check_reference: "Check that the reference file is this chart's and the layout its layout; if the field outlined is not the chart, click the chart's four corners.",
  check_chart: "Check the layout, the reference file, the corners (from the chart's top left) and the scan's orientation; or tick 'write the profile even if it fails the checks'.",
  check_target: "Check that the scan and the reference are of the same chart; or tick 'write the profile even if it fails the checks'.",
  scan_to_tiff: "Scan to TIFF, or tick 'write the profile even if it fails the checks'.",
  space: "Choose a colour space.",
};

function showFit(d) {
  $("verdict").textContent = d.report_text || "";
  if (d.state === "written") {
    say("fit-status", d.forced ? "Profile written although it fails the checks (you chose to write it anyway):\n" + d.problems.join("\n") : "Profile made.", d.forced ? "warning" : "status");
  } else {
    say("fit-status", d.error + (remedies[d.remedy] ? "\n" + remedies[d.remedy] : ""), "error");
  }
  if (!d.report) { $("result").hidden = true; return; }
  $("result").hidden = false;
  $("space-warning").textContent = d.space_warning ? "warning: " + d.space_warning : "";
  const base = "/api/session/" + state.session + "/download/";
  const profile = $("download-profile");
  if (d.state === "written") { profile.href = withToken(base + "profile"); profile.hidden = false; } else { profile.hidden = true; }
  $("download-report").href = withToken(base + "report");
  $("download-patches").href = withToken(base + "patches");
  state.patchRows = d.patches || [];
  state.errors = {};
  for (const row of state.patchRows) state.errors[row.name] = Number(row.dE00_16bit);
  $("heat-scale").textContent = "green 0, yellow 3, red 6 or more";
  $("icc-status").textContent = "";
  $("icc-links").hidden = d.state !== "written";
  showTrials(d.report);
  showTable();
  draw();
}

function showTrials(report) {
  const table = $("trials"), head = table.tHead, body = table.tBodies[0];
  head.replaceChildren(); body.replaceChildren();
  const trials = (report && report.trials) || [];
  if (!trials.length) return;
  const tr = document.createElement("tr");
  for (const k of ["terms", "model", "mean", "median", "p95", "max", ""]) { const th = document.createElement("th"); th.textContent = k; tr.appendChild(th); }
  head.appendChild(tr);
  for (const t of trials) {
    const cv = t.refined_cross_validated || t.cross_validated || {};
    const figures = cv["16bit"] || cv.sixteen || cv;
    const r = document.createElement("tr");
    const cells = [t.terms, t.model, figures.mean, figures.median, figures.p95, figures.max, t.terms === report.terms ? "chosen" : ""];
    for (const v of cells) { const td = document.createElement("td"); td.textContent = typeof v === "number" ? v.toFixed(3) : (v === undefined ? "" : v); r.appendChild(td); }
    if (t.terms === report.terms) r.className = "chosen";
    body.appendChild(r);
  }
}

async function exportIcc(version) {
  say("icc-status", "Exporting version " + version + " ...");
  try {
    const c = await api("GET", "/api/session/" + state.session + "/icc?version=" + version);
    const check = "version " + version + " (" + c.bytes + " bytes, space " + c.space + "): follows the profile within mean " +
      c.mean.toFixed(4) + ", max " + c.max.toFixed(2) + " dE00 of the 16-bit pass";
    say("icc-status", c.rough ? "warning: " + c.message : check, c.rough ? "warning" : "status");
    const a = document.createElement("a");
    a.href = withToken("/api/session/" + state.session + "/download/icc?version=" + version);
    a.download = "profile-v" + version + ".icc";
    document.body.appendChild(a); a.click(); a.remove();
  } catch (e) {
    say("icc-status", e.message, "error");
  }
}

async function uploadPlain(kind, file, statusId) {
  try {
    const r = await api("PUT", "/api/session/" + state.session + "/" + kind, file, { "X-File-Name": encodeURIComponent(file.name) });
    say(statusId, (kind === "later" ? "later scan: " : "profile: ") + r.name);
  } catch (e) {
    say(statusId, e.message, "error");
  }
}

async function verify() {
  const limit = $("max-mean").value.trim();
  say("verify-status", "Checking ...");
  try {
    const d = await api("POST", "/api/session/" + state.session + "/verify",
                        { profile: $("verify-profile").value, max_mean: limit === "" ? null : Number(limit) });
    if (d.error) { say("verify-status", d.error, "error"); $("verify-text").textContent = ""; return; }
    const s = d.stats["16bit"];
    say("verify-status", (d.within ? "Within the limit" : "Above the limit: the scanner has drifted, fit a new profile") +
        " (mean dE00 " + d.judged_mean.toFixed(3) + ", max " + s.max.toFixed(2) + ", in " + d.space + ")", d.within ? "status" : "error");
    $("verify-text").textContent = d.text;
  } catch (e) {
    say("verify-status", e.message, "error");
  }
}

function showTable() {
  const rows = state.patchRows.slice();
  const table = $("patch-table"), head = table.tHead, body = table.tBodies[0];
  head.replaceChildren(); body.replaceChildren();
  if (!rows.length) return;
  const keys = Object.keys(rows[0]).filter((k) => !k.endsWith("_srgb"));
  if (state.sortKey) {
    const k = state.sortKey, sign = state.sortDown ? -1 : 1;
    rows.sort((a, b) => {
      const x = Number(a[k]), y = Number(b[k]);
      if (!isNaN(x) && !isNaN(y)) return sign * (x - y);
      return sign * String(a[k]).localeCompare(String(b[k]));
    });
  }
  const tr = document.createElement("tr");
  for (const k of ["reference", "corrected"]) { const th = document.createElement("th"); th.textContent = k; tr.appendChild(th); }
  for (const k of keys) {
    const th = document.createElement("th");
    th.textContent = k + (state.sortKey === k ? (state.sortDown ? " ▼" : " ▲") : "");
    th.addEventListener("click", () => { state.sortDown = state.sortKey === k ? !state.sortDown : true; state.sortKey = k; showTable(); });
    tr.appendChild(th);
  }
  head.appendChild(tr);
  for (const row of rows) {
    const r = document.createElement("tr");
    for (const k of ["reference_srgb", "corrected_srgb"]) {
      const td = document.createElement("td"); td.className = "swatch"; td.style.background = row[k]; r.appendChild(td);
    }
    for (const k of keys) { const td = document.createElement("td"); td.textContent = row[k]; r.appendChild(td); }
    if (row.flag) r.className = "flagged";
    body.appendChild(r);
  }
}

start().catch((e) => say("scan-status", e.message, "error"));
