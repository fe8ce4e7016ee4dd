"""Builds the bwts module from this project's own sources.

The library is built by the project's CMake (the flags the program gets),
as a static archive linked into the extension, so the install needs cmake
and a C++ compiler beside Python's headers, and nothing from the network.
"""
import os
import re
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.install import install

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def library_version():
    with open(os.path.join(ROOT, "include", "bwts.h"), encoding="utf-8") as f:
        return re.search(r'#define BWTS_VERSION_STRING "([^"]+)"', f.read()).group(1)


class build_with_library(build_ext):
    def run(self):
        # BWTS_CMAKE_ARGS adds options (-DBWTS_SANITIZE=ON with CFLAGS to match),
        # in a build folder of their own.
        extra = os.environ.get("BWTS_CMAKE_ARGS", "").split()
        build = os.path.join(os.path.abspath(self.build_temp),
                             "libbwts" + ("-" + "".join(c for c in "_".join(extra)
                                                        if c.isalnum() or c in "_=")
                                          if extra else ""))
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DBWTS_BUILD_TESTS=OFF", "-DBWTS_INSTALL=OFF",
                               "-DBUILD_SHARED_LIBS=OFF",
                               "-DCMAKE_POSITION_INDEPENDENT_CODE=ON"] + extra)
        # The library, and the program's index reader (format/).
        subprocess.check_call(["cmake", "--build", build, "--target", "bwts_lib", "bwts_format",
                               "--parallel", str(min(os.cpu_count() or 1, 4))])
        for ext in self.extensions:
            ext.extra_objects += [os.path.join(build, "libbwts_format.a"),
                                  os.path.join(build, "libbwts.a")]
        # The module is always compiled again: its output folder is shared by
        # builds of other libraries and flags, which its timestamps ignore.
        self.force = True
        super().run()


class install_on_any_python(install):
    # Debian's setuptools wheel reads this option of Debian's own Python;
    # other Pythons (pyenv's, a venv of one) do not have it.
    install_layout = None
    prefix_option = None


if not os.path.exists(os.path.join(ROOT, "include", "bwts.h")):
    raise RuntimeError("bwts builds from the project's tree: install it from python/ there")

setup(
    name="bwts",
    version=library_version(),
    description="Bijective Burrows-Wheeler transform of bytes, buffers and NumPy arrays",
    license="MIT",
    packages=["bwts"],
    python_requires=">=3.8",
    ext_modules=[Extension(
        "bwts._bwts",
        sources=["src/module.cpp"],
        include_dirs=[ROOT, os.path.join(ROOT, "include")],
        extra_compile_args=["-std=c++17", "-Wall", "-Wextra", "-fvisibility=hidden"],
        extra_link_args=["-pthread", "-Wl,--exclude-libs,ALL"],
        language="c++",
    )],
    cmdclass={"build_ext": build_with_library, "install": install_on_any_python},
    zip_safe=False,
)
