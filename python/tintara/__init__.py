"""Exact colour correction of scanner image data, with the Tintara engine.

An Engine is activated on one profile and corrects NumPy arrays in place,
through the same 8-bit and 16-bit passes as the library, so the bytes are
the library's bytes::

    import numpy as np
    import tintara
    engine = tintara.Engine("film.ini", positive=True)
    image = tintara.read_image("scan.tif")
    if image.pixels.shape[2] == 3:
        engine.correct(image.pixels)
    else:                                   # extra channels left alone
        colour = np.ascontiguousarray(image.pixels[..., :3])
        engine.correct(colour)
        image.pixels[..., :3] = colour
    tintara.write_image("out.tif", image.pixels, like=image)

Whole files, as `tintara correct` does them (byte for byte the same)::

    tintara.correct_file("scan.tif", "out.tif", "film.ini")

Many files on a Dask cluster: ``python3 -m tintara.batch`` (or
``tintara-batch``); see tintara.batch.

Names:
    Engine          one engine on one profile; .correct(array, bgr=False), .info()
    ProfileError    a profile refused or not opened (a ValueError)
    ProfileNotFoundError  a profile that is not there (a ProfileError and a FileNotFoundError)
    ImageError      an image file that cannot be read or written (an OSError)
    ImageNotFoundError  an input image that is not there (an ImageError and a FileNotFoundError)
    read_image      a file as an Image (.pixels, .info)
    image_info      a file's description without its pixels
    write_image     an array to a file, atomically, keeping like=image's metadata
    FileCorrector   whole files corrected with engines activated once
    correct_file    one file, as `tintara correct` does it
    profile_info    what `tintara info` shows for a profile, as a dict
    formats         the image formats' names and the extensions read as each
    format_capabilities  what each format holds (depths, alpha, streams, metadata)
    compressions    the names compression= takes
    fit             a profile from measurements or a chart scan, as `tintara fit` makes it
    verify          a profile's errors on another scan of a target, as `tintara verify` gives them
    FitError        a fit that could not be made or failed its checks (a ValueError)
    default_threads the threads used when none are asked for (affinity, CPU quota)
"""

from ._tintara import (  # noqa: F401
    Engine,
    FileCorrector,
    Image,
    ImageError,
    ImageNotFoundError,
    ProfileError,
    ProfileNotFoundError,
    __version__,
    compressions,
    default_threads,
    format_capabilities,
    formats,
    image_info,
    profile_info,
    read_image,
    software,
    write_image,
)
from . import _keywords
from .fitting import FitError, FitResult, VerifyResult, fit, verify  # noqa: F401

# A misspelt keyword is named, with the one meant, rather than answered with
# pybind11's list of overloads.
_keywords.check_class(Engine)
_keywords.check_class(FileCorrector)
FileCorrector.from_text = staticmethod(_keywords.checked(FileCorrector.from_text))
read_image = _keywords.checked(read_image)
image_info = _keywords.checked(image_info)
write_image = _keywords.checked(write_image)
profile_info = _keywords.checked(profile_info)

__all__ = [
    "Engine",
    "FileCorrector",
    "FitError",
    "FitResult",
    "Image",
    "ImageError",
    "ImageNotFoundError",
    "ProfileError",
    "ProfileNotFoundError",
    "compressions",
    "correct_file",
    "default_threads",
    "format_capabilities",
    "formats",
    "image_info",
    "profile_info",
    "read_image",
    "VerifyResult",
    "fit",
    "verify",
    "write_image",
    "__version__",
]


@_keywords.checked
def correct_file(input, output, profile, positive=False, *, threads=None, format=None,
                 compression="input", icc=None, in_place=False, again=False, accept_errors=False):
    """Corrects the image file input into output with profile, exactly as
    `tintara correct` does (same bytes). output appears only when complete.
    threads: engines working on the file's bands (default: one per
    processor). format, compression, icc, in_place, again: as for FileCorrector.
    accept_errors=True applies a profile with errors anyway (a file that is
    no profile is refused all the same). Raises ProfileError for a refused
    profile and ImageError for a file that cannot be read or written."""
    corrector = FileCorrector(profile, positive, threads=threads, format=format,
                              compression=compression, icc=icc, in_place=in_place,
                              again=again, accept_errors=accept_errors)
    corrector.correct(input, output)

