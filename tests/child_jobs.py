"""Functions for the child-process tests to run: module-level, so a child can import them by name."""

import os
import time


def counting(n, delay, report, should_stop):
    """Reports 0, 1, ... until ``n`` or until asked to stop; says where it ended."""
    for i in range(n):
        if should_stop():
            return ("stopped at", i)
        report(i)
        time.sleep(delay)
    return ("done", n)


def stuck(report, should_stop):
    """Reports once, then never asks whether to stop."""
    report(os.getpid())
    while True:
        time.sleep(1)


def raises(report, should_stop):
    raise ValueError("no such labelling")


class _Unpicklable(Exception):
    def __reduce__(self):
        raise TypeError("not picklable")


def raises_unpicklable(report, should_stop):
    raise _Unpicklable("held a lock")


def exits(report, should_stop):
    report("going")
    os._exit(7)


def echo(data, report, should_stop):
    """Reports the length of ``data`` and returns it whole."""
    report(len(data))
    return data
