"""Type hints of the tintara package."""

from typing import Optional, Union

from ._tintara import (
    Engine as Engine,
    FileCorrector as FileCorrector,
    Image as Image,
    ImageError as ImageError,
    ImageNotFoundError as ImageNotFoundError,
    ProfileError as ProfileError,
    ProfileNotFoundError as ProfileNotFoundError,
    compressions as compressions,
    default_threads as default_threads,
    format_capabilities as format_capabilities,
    formats as formats,
    __version__ as __version__,
    image_info as image_info,
    profile_info as profile_info,
    read_image as read_image,
    software as software,
    write_image as write_image,
    _Path,
)
from .fitting import (
    FitError as FitError,
    FitResult as FitResult,
    VerifyResult as VerifyResult,
    fit as fit,
    verify as verify,
)

def correct_file(
    input: _Path,
    output: _Path,
    profile: _Path,
    positive: bool = False,
    *,
    threads: Optional[int] = None,
    format: Optional[str] = None,
    compression: str = "input",
    icc: Union[None, bytes, _Path] = None,
    in_place: bool = False,
    accept_errors: bool = False,
) -> None: ...
