"""Builds the tintara package. The extension module is built by the
project's own CMake build (the TINTARA_BUILD_PYTHON option), so that the
engine, its fast kernels and the image libraries are compiled from the same
sources with the same flags as the library and the tintara program."""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent


def project_version():
    for line in (SOURCE / "CMakeLists.txt").read_text().splitlines():
        if line.startswith("project(Tintara VERSION "):
            return line.split()[2]
    raise RuntimeError("no project version in " + str(SOURCE / "CMakeLists.txt"))


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures the project with the Python module on and builds only it."""

    def build_extension(self, ext):
        if not (SOURCE / "src" / "engine" / "TintaraEngine.h").is_file():
            raise RuntimeError(
                "the tintara package builds from the project's source tree: run pip on the "
                "python/ folder of a checkout (%s has no src/engine/)" % SOURCE)
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        jobs = os.environ.get("TINTARA_BUILD_JOBS", str(min(os.cpu_count() or 1, 4)))
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build_dir), *generator,
                     "-DCMAKE_BUILD_TYPE=Release",
                     "-DTINTARA_BUILD_PYTHON=ON", "-DBUILD_TESTING=OFF", "-DTINTARA_BUILD_BENCH=OFF",
                     "-DPython3_EXECUTABLE=" + sys.executable]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "tintara_python", "-j", jobs],
                       check=True)
        built = list((build_dir / "python").glob("_tintara*.so")) + list((build_dir / "python").glob("_tintara*.pyd"))
        if len(built) != 1:
            raise RuntimeError("expected one built _tintara module in %s, found %s" % (build_dir / "python", built))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="tintara",
    version=project_version(),
    description="Exact colour correction of scanner image data, and batches on Dask",
    packages=["tintara", "tintara.batch", "tintara.serve"],
    package_data={"tintara": ["py.typed", "*.pyi"], "tintara.serve": ["static/*"]},
    ext_modules=[CMakeExtension("tintara._tintara")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"batch": ["distributed"], "serve": ["fastapi", "uvicorn"]},
    entry_points={"console_scripts": ["tintara-batch = tintara.batch:main", "tintara-serve = tintara.serve.__main__:main"]},
    zip_safe=False,
)
