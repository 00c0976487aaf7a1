"""Which build computes a study's blocks.

A realisation's numbers depend on the seed and its index, and on the code
that turns them into samples and curves: the velk package (its Python code
and its compiled engines) and numpy's and scipy's versions (the generators,
the distributions' inverses).  ``build_identity`` is a digest of all of
these, so that a resumed study, or a cluster whose workers run another
build, is not silently made of blocks with different bits.
"""
from __future__ import annotations

import functools
import hashlib
from pathlib import Path

_CODE_SUFFIXES = (".py", ".so")


@functools.lru_cache(maxsize=1)
def build_identity():
    """A short hex digest of this process's velk package files (followed
    symbolic links taken once) and numpy's and scipy's versions."""
    import numpy
    import scipy
    package = Path(__file__).resolve().parents[1]
    digest = hashlib.sha256(f"numpy {numpy.__version__} scipy {scipy.__version__}\n".encode())
    seen = set()
    for path in sorted(package.rglob("*")):
        if "__pycache__" in path.parts or not path.is_file() or \
                not any(suffix in _CODE_SUFFIXES for suffix in path.suffixes):
            continue
        real = path.resolve()
        if real in seen:
            continue
        seen.add(real)
        digest.update(str(path.relative_to(package)).encode() + b"\0")
        digest.update(real.read_bytes())
    return digest.hexdigest()[:16]
