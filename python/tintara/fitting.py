"""Profiles fitted and verified from Python, through the same workflow as
`tintara fit` and `tintara verify` (lib/fit): the same patches read from
measurement files or a chart scan, the same checks, the same profile bytes.

    result = tintara.fit(["target.ti3"], "scanner.ini")
    result = tintara.fit("scan.tif", chart="it8", reference="R.txt")
    check = tintara.verify("scanner.ini", "later.ti3", max_mean=1.0)
"""

import json
import os
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Tuple

from . import _tintara

__all__ = ["FitError", "FitResult", "VerifyResult", "fit", "verify"]

# What a user does about an outcome, in this module's keywords.
_REMEDIES = {
    "replace": "give replace=True to replace it",
    "corners": "give corners=",
    "check_reference": "check that the reference file (reference=) is this chart's and the layout (chart=) its "
                       "layout; if that field is not the chart, give corners=",
    "chart": "chart=LAYOUT, reference=REF measures a scan",
    "check_chart": "check the chart layout (chart=), the reference file (reference=), the corners (corners=, "
                   "from the chart's top left) and the scan's orientation; force=True writes the profile anyway",
    "check_target": "check that the measurements and the reference colours are of the same target and match "
                    "by patch name; force=True writes the profile anyway",
    "space": "give space=",
    "scan_to_tiff": "scan to TIFF, or give force=True",
    "follow_icc": "more terms (terms=) may follow it closer; force=True writes the profile anyway",
    "input_icc": "give the scanner's RGB input profile (from_icc=), or fit the measurements of a target scanned "
                 "with it",
}


class FitError(ValueError):
    """A fit or a verification that could not be made, or a fit refused by
    its checks. remedy names what to do ("replace", "corners", "check_reference", "chart",
    "check_chart", "check_target", "scan_to_tiff", "space", "follow_icc", "input_icc" or ""); result is the
    refused FitResult (None when nothing was fitted); reason is the message without
    the keyword that would get past it, for front ends that word their own."""

    def __init__(self, message, remedy="", result=None, reason=None):
        super().__init__(message)
        self.remedy = remedy
        self.result = result
        self.reason = message if reason is None else reason


def _worded(error, remedy):
    hint = _REMEDIES.get(remedy)
    return error + ("; " + hint if hint else "")


def _paths(value):
    if isinstance(value, (str, bytes, os.PathLike)):
        value = [value]
    return [os.fsdecode(os.fspath(v)) for v in value]


def _optional_path(value):
    return None if value is None else os.fsdecode(os.fspath(value))


@dataclass
class FitResult:
    """What a fit gave. profile: the profile's text; path: where it was
    written (None when output=None); problems: what makes it no profile of
    the target (only ever not empty with force=True); scan_warning: what a
    JPEG's compression did, not counted against it; report: the report as
    `tintara fit --report` writes it (a dict); report_text: as the program
    prints it; chart: where the chart was measured (chart scans)."""

    profile: str
    path: Optional[str]
    problems: List[str]
    space_warning: Optional[str]
    scan_warning: Optional[str]
    report: Dict[str, Any]
    report_text: str
    chart: Optional[Dict[str, Any]]
    output_errors: List[str] = field(default_factory=list)

    @property
    def terms(self) -> int:
        return self.report["terms"]


@dataclass
class VerifyResult:
    """How well a profile corrects a target. stats: mean, median, p95 and
    max dE00 for "8bit" and "16bit"; patches: each patch's figures (worst
    not first: in the measurements' order); within: not above max_mean in
    the pass judged (always True without max_mean); scan_warning: a
    correction the scan records already (None when none)."""

    space: str
    stats: Dict[str, Dict[str, float]]
    patches: List[Dict[str, Any]]
    judged_mean: float
    within: bool
    text: str
    chart: Optional[Dict[str, Any]]
    scan_warning: Optional[str] = None


def fit(measurements=None, output=None, *, chart=None, reference=None, corners=None, mirrored=False,
        rgb_scale=None, space="srgb", depth="both", terms="auto", folds=5, positive=False, threads=None,
        report=None, plot=None, diagnostic=None, save_measurements=None, patches=None, replace=False,
        force=False, progress=None, from_icc=None) -> FitResult:
    """Fits a profile to measurements of a colour target, as `tintara fit`
    does: measurements is a file or a list of files (CGATS/.ti3), or, with
    chart= (a layout: colorchecker24, it8, grid:COLSxROWS) and reference=,
    one scan of the chart, found in it unless corners= ("x0,y0,...", with
    mirrored=True for a chart scanned through its back) say where. With
    from_icc= (an RGB input ICC profile) and no measurements, the ICC is
    sampled in their place, as `tintara fit --from-icc` does; the report's
    "icc" says where it came from and how closely the profile follows it.

    output: the profile file, written only when the fit passes its checks
    (None: not written; the text is in the result). An existing file there
    is kept unless replace=True, and a replacement must pass the checks
    too; force=True writes a fit that fails them, with its problems in it.
    space, depth ("8", "16", "both"), terms (a count or "auto"), folds,
    positive, threads as the program's options; report, plot, diagnostic,
    save_measurements, patches: the program's other outputs, written even
    for a refused fit. progress: called with (done, total) pieces of work as
    the fit's workers finish them, one call at a time.

    Raises FitError when nothing could be fitted, or when the result fails
    the checks (its .result holds the refused fit); ValueError for a wrong
    argument."""
    if terms == "auto":
        count = 0
    elif isinstance(terms, int) and not isinstance(terms, bool) and terms > 0:
        count = terms
    else:
        raise ValueError("terms must be a term count or 'auto'")
    if (measurements is None) == (from_icc is None):
        raise ValueError("give measurements, or from_icc= in their place")
    d = _tintara._fit(
        [] if measurements is None else _paths(measurements), _optional_path(output), chart, _optional_path(reference), corners, mirrored,
        rgb_scale, space, str(depth), count, folds, positive, threads, _optional_path(report),
        _optional_path(plot), _optional_path(diagnostic), _optional_path(save_measurements),
        _optional_path(patches), replace, force, progress, _optional_path(from_icc))
    if d["status"] == "failed":
        raise FitError(_worded(d["error"], d["remedy"]), d["remedy"], reason=d["error"])
    result = FitResult(
        profile=d["profile"], path=d["profile_path"], problems=list(d["problems"]),
        space_warning=d["space_warning"], scan_warning=d["scan_warning"], report=json.loads(d["report_json"]), report_text=d["report_text"],
        chart=d["chart"], output_errors=list(d["output_errors"]))
    if d["status"] == "refused":
        reason = "no profile written: " + "; ".join(result.problems)
        raise FitError(_worded(reason, d["remedy"]), d["remedy"], result, reason)
    if result.output_errors:
        raise OSError("; ".join(result.output_errors))
    return result


def verify(profile, measurements, *, chart=None, reference=None, corners=None, mirrored=False,
           rgb_scale=None, space=None, patches=None, max_mean=None, depth="16",
           accept_errors=False) -> VerifyResult:
    """The errors of the profile on measurements of a target (files, or one
    chart scan with chart= and reference=), through an engine activated on
    the file, as `tintara verify` gives them: in the space the profile
    records unless space= names another. max_mean: the limit on the mean
    dE00 of the pass depth names ("8" or "16"); the result's within says
    whether it holds. patches= writes each patch's figures (CSV, or JSON for
    a .json name). Raises ProfileError for a refused profile (see
    accept_errors), FitError when the patches cannot be read."""
    d = _tintara._verify(
        os.fsdecode(os.fspath(profile)), _paths(measurements), chart, _optional_path(reference), corners,
        mirrored, rgb_scale, space, _optional_path(patches), max_mean, str(depth), accept_errors)
    if "text" not in d:
        raise FitError(_worded(d["error"], d["remedy"]), d["remedy"], reason=d["error"])
    if d["status"] == "failed":
        raise OSError(d["error"])
    return VerifyResult(space=d["space"], stats=d["stats"], patches=list(d["patches"]),
                        judged_mean=d["judged_mean"], within=d["status"] == "within", text=d["text"],
                        chart=d["chart"], scan_warning=d["scan_warning"])
