"""The profile maker's page (`tintara serve`, `python3 -m tintara.serve`):
drop the scan of a chart and its reference, see where the chart was found
and measured, move its corners, fit, download the profile. create_app
builds the application for a server of one's own."""

from .app import create_app  # noqa: F401

__all__ = ["create_app"]
