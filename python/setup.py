"""Builds the extension with the project's own CMake build, so that it gets the exactness flags
of the library, and ships libmorvel beside it. With MORVEL_BUILD_DIR it takes both from that
build instead of building them again."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

PROJECT_ROOT = Path(__file__).resolve().parent.parent


def project_version():
    text = (PROJECT_ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(morvel VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = self.cmake_build_dir()
        package_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        package_dir.mkdir(parents=True, exist_ok=True)
        files = (build_dir / "python_package_files.txt").read_text().split()
        for built in files:
            # The soname is a symbolic link: copy what it points to, under its name.
            shutil.copyfile(built, package_dir / Path(built).name)
        shutil.copymode(files[0], package_dir / Path(files[0]).name)

    def cmake_build_dir(self):
        """A build of this project that holds the extension: MORVEL_BUILD_DIR, built already
        with -DMORVEL_BUILD_PYTHON=ON (as `make build` does), or a build of its own."""
        given = os.environ.get("MORVEL_BUILD_DIR")
        if given:
            build_dir = Path(given).resolve()
            if not (build_dir / "python_package_files.txt").is_file():
                raise RuntimeError(f"{build_dir} is not a build configured with "
                                   "-DMORVEL_BUILD_PYTHON=ON")
            return build_dir
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        jobs = os.environ.get("MORVEL_BUILD_JOBS", "4")
        subprocess.run(
            ["cmake", "-S", str(PROJECT_ROOT), "-B", str(build_dir), "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", "-DMORVEL_BUILD_TESTS=OFF",
             "-DMORVEL_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_morvel", "-j", jobs],
                       check=True)
        return build_dir

setup(
    version=project_version(),
    ext_modules=[Extension("morvel._morvel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Build trees stay in the project's build directory.
    options={"build": {"build_base": str(PROJECT_ROOT / "build" / "python-package")}},
)
