"""Independent reference pieces for the tests: the 32-bit Mersenne Twister,
the uniform integer draw built on it, and a fresh-process runner.

The module's generator is shared by the whole process, so exact draws are
checked in a fresh interpreter, where it starts from its seed.
"""
import json
import subprocess
import sys
import textwrap


class MT19937:
    def __init__(self, seed=123):
        mt = [seed & 0xFFFFFFFF]
        for i in range(1, 624):
            mt.append((1812433253 * (mt[-1] ^ (mt[-1] >> 30)) + i) & 0xFFFFFFFF)
        self.mt, self.index = mt, 624

    def _twist(self):
        mt = self.mt
        for i in range(624):
            y = (mt[i] & 0x80000000) | (mt[(i + 1) % 624] & 0x7FFFFFFF)
            v = mt[(i + 397) % 624] ^ (y >> 1)
            mt[i] = v ^ 0x9908B0DF if y & 1 else v
        self.index = 0

    def __call__(self):
        if self.index >= 624:
            self._twist()
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y & 0xFFFFFFFF

    def uniform(self, a, b):
        """Uniform integer in [a, b] for ranges below 2^32 values."""
        m = b - a + 1
        assert 1 <= m < 2**32
        product = self() * m
        low = product & 0xFFFFFFFF
        if low < m:
            threshold = (2**32 - m) % m
            while low < threshold:
                product = self() * m
                low = product & 0xFFFFFFFF
        return a + (product >> 32)


def run_fresh(code):
    """Runs `code` in a new interpreter and returns what it printed as JSON
    on its last line (the code must print one JSON document last)."""
    proc = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, timeout=600,
    )
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])
