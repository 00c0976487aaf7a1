"""Builds velk._engine and the two engine libraries with CMake.

The compiled part is one pybind11 module over libvelk_eng.so (the drop-in
library) and libvelk.so (the accurate engine), both built here from the
project's sources by its own CMake files, so a fresh clone needs no earlier
build.  The three files go into the package folder; the module finds the
libraries next to itself.  Nothing is downloaded: install with
``pip install --no-build-isolation ./python``.

VELK_PYTHON_CMAKE_DIR chooses the CMake build folder (default: under
setuptools' build_temp); VELK_PYTHON_JOBS the parallel build jobs.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
# The engine libraries under every name the build gives them (the bare name
# and, when versioned, the run-time name the module is linked against).
ENGINE_LIBRARIES = ("libvelk_eng.so*", "libvelk.so*")


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build_dir = Path(os.environ.get("VELK_PYTHON_CMAKE_DIR")
                         or Path(self.build_temp).resolve() / "cmake").resolve()
        jobs = os.environ.get("VELK_PYTHON_JOBS") or str(min(os.cpu_count() or 1, 8))
        subprocess.run(["cmake", "-S", str(HERE), "-B", str(build_dir),
                        "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "-j", jobs], check=True)
        package = build_dir / "package"
        modules = sorted(package.glob("_engine*.so"))
        if len(modules) != 1:
            raise RuntimeError(f"expected one _engine module in {package}, found {modules}")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(modules[0], target)
        for pattern in ENGINE_LIBRARIES:
            for library in package.glob(pattern):
                shutil.copyfile(library, target.parent / library.name)


# The packages are named here rather than under [tool.setuptools] in
# pyproject.toml, which Debian's setuptools still calls a beta and warns of.
setup(packages=["velk", "velk.study"], ext_modules=[CMakeExtension("velk._engine")],
      cmdclass={"build_ext": CMakeBuild})
