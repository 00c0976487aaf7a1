"""Keeps a long study's resident memory flat.

A study allocates and frees arrays of a few megabytes block after block,
from several threads.  glibc's allocator raises its threshold for serving
large requests with fresh mappings each time one is freed, and then serves
them from its heaps, whose freed space it keeps: the resident size creeps
up block by block.  Fixing the threshold at 1 MiB (``mallopt``) returns
every large array to the system when it is freed.  Elsewhere than glibc
nothing is changed.
"""
from __future__ import annotations

import threading

MMAP_THRESHOLD = 1 << 20
_M_MMAP_THRESHOLD = -3      # mallopt's parameter number in glibc's malloc.h
_done = False
_lock = threading.Lock()


def map_large_allocations():
    """Fixes glibc's mmap threshold once per process (no-op elsewhere)."""
    global _done
    if _done:
        return
    with _lock:
        if _done:
            return
        _done = True
        try:
            import ctypes
            ctypes.CDLL("libc.so.6").mallopt(_M_MMAP_THRESHOLD, MMAP_THRESHOLD)
        except (OSError, AttributeError):
            pass


def available_memory():
    """Bytes this machine can still give without swapping (Linux's
    MemAvailable; elsewhere its physical memory), or None when unknown."""
    try:
        with open("/proc/meminfo", encoding="ascii") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    try:
        import os
        return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (AttributeError, ValueError, OSError):
        return None
