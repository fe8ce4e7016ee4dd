"""Runs the module's tests: python python/tests/run.py [PYTEST ARGS]

With this Python's pytest, or else with Debian's python3-pytest (and
python3-numpy for the NumPy cases), appended to sys.path so that what the
virtual environment has comes first.
"""
import os
import sys

try:
    import pytest
except ImportError:
    sys.path.append("/usr/lib/python3/dist-packages")
    import pytest

sys.exit(pytest.main([os.path.dirname(os.path.abspath(__file__))] + sys.argv[1:]))
