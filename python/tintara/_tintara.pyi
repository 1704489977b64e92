"""Type hints of the compiled part of the tintara package."""

import os
from typing import Any, Callable, Dict, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Samples = Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16]]

__version__: str
software: str
# In the name of every temporary file the image library writes beside a
# target: ".NAME.tintara-XXXXXX".
TEMPORARY_MARK: str

class ProfileError(ValueError):
    """A profile the engine refuses or cannot open."""

    path: str
    reason: str
    engine_line: Optional[str]

class ProfileNotFoundError(ProfileError, FileNotFoundError):
    """A profile that is not there: also a FileNotFoundError."""

class ImageError(OSError):
    """An image file that cannot be read, written or corrected."""

class ImageNotFoundError(ImageError, FileNotFoundError):
    """An input image that is not there: also a FileNotFoundError."""

class Engine:
    """One correction engine activated on one profile."""

    def __init__(self, profile: _Path, positive: bool = False, *, accept_errors: bool = False) -> None: ...
    @property
    def profile(self) -> str: ...
    @property
    def positive(self) -> bool: ...
    @property
    def terms(self) -> int: ...
    def info(self) -> Dict[str, Any]: ...
    def correct(self, array: _Samples, bgr: bool = False) -> None: ...

class Image:
    """An image file as read by read_image."""

    @property
    def pixels(self) -> _Samples: ...
    @property
    def info(self) -> Dict[str, Any]: ...

class FileCorrector:
    """Whole image files corrected as `tintara correct` corrects them."""

    def __init__(
        self,
        profile: _Path,
        positive: bool = False,
        threads: Optional[int] = None,
        format: Optional[str] = None,
        compression: str = "input",
        icc: Union[None, bytes, _Path] = None,
        in_place: bool = False,
        accept_errors: bool = False,
    ) -> None: ...
    @staticmethod
    def from_text(
        text: bytes,
        positive: bool = False,
        *,
        name: _Path = "<profile text>",
        threads: Optional[int] = None,
        format: Optional[str] = None,
        compression: str = "input",
        icc: Union[None, bytes, _Path] = None,
        in_place: bool = False,
        accept_errors: bool = False,
    ) -> "FileCorrector": ...
    @property
    def profile(self) -> str: ...
    @property
    def positive(self) -> bool: ...
    @property
    def threads(self) -> int: ...
    def correct(self, input: _Path, output: _Path) -> None: ...

def profile_info(profile: _Path) -> Dict[str, Any]: ...
def read_image(path: _Path) -> Image: ...
def image_info(path: _Path) -> Dict[str, Any]: ...
def write_image(
    path: _Path,
    array: _Samples,
    like: Optional[Image] = None,
    format: Optional[str] = None,
    compression: str = "input",
    icc: Union[None, bytes, _Path] = None,
) -> None: ...

def formats() -> Dict[str, Tuple[str, ...]]: ...
def format_capabilities() -> Dict[str, Dict[str, Any]]: ...
def compressions() -> List[str]: ...

# The fit and verify workflows; tintara.fit and tintara.verify word their outcomes.
def _fit(
    measurements: List[str], output: Optional[str], chart: Optional[str], reference: Optional[str],
    corners: Optional[str], mirrored: bool, rgb_scale: Optional[int], space: str, depth: str, terms: int,
    folds: int, positive: bool, threads: Optional[int], report: Optional[str], plot: Optional[str],
    diagnostic: Optional[str], save_measurements: Optional[str], patches: Optional[str], replace: bool,
    force: bool, progress: Optional[Callable[[int, int], None]] = None,
) -> Dict[str, Any]: ...
def _verify(
    profile: str, measurements: List[str], chart: Optional[str], reference: Optional[str],
    corners: Optional[str], mirrored: bool, rgb_scale: Optional[int], space: Optional[str],
    patches: Optional[str], max_mean: Optional[float], depth: str, accept_errors: bool,
) -> Dict[str, Any]: ...
def default_threads() -> int: ...

# What the profile maker's page (tintara.serve) needs of a chart scan.
class _ChartScan:
    def __init__(self, path: _Path) -> None: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def bits(self) -> int: ...
    def view(self, longest: int, space: str = "srgb") -> Dict[str, Any]: ...
    def locate(self, chart: str, reference: _Path, corners: Optional[str] = None,
               mirrored: bool = False) -> Dict[str, Any]: ...
    def measure(self, corners: List[float], mirrored: bool = False) -> Dict[str, Any]: ...
def _space_names() -> str: ...
def _srgb_of_lab(lab: List[Tuple[float, float, float]]) -> bytes: ...
def _export_icc(profile: _Path, version: int = 4, space: str = "", positive: bool = False,
                icc_name: str = "the ICC profile") -> Dict[str, Any]: ...
