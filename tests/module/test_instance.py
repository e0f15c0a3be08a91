import errno
import os
import random

import pytest

import quorvel


def write(tmp_path, content, name="instance.txt"):
    path = tmp_path / name
    path.write_bytes(content)
    return str(path)


@pytest.mark.parametrize(
    "content, expected",
    [
        (b"", []),
        (b"\n", [[]]),
        (b"0,1\n1,0", [[1], [0]]),
        (b"0,1\n1,0\n", [[1], [0]]),
        (b"0,1\n1,0\n\n", [[1], [0], []]),  # a second final newline is an empty row
        (b"0,0,1\n\n1,0,0\n", [[2], [], [0]]),  # an empty middle line is a vertex
        (b"\n0,1\n", [[], []]),  # line 1's only 1 is on the diagonal
        (b"1,1\n1,1\n", [[1], [0]]),  # diagonal ignored
        (b"0,1\n0,0\n", [[1], []]),  # asymmetry kept
        (b"0,2\n2,0\n", [[], []]),  # only the value 1 is an edge
        (b"0,-1\n1,0\n", [[], [0]]),
        (b"0,1,\n1,0,\n", [[1], [0]]),  # one trailing comma per line
        (b"0,1\r\n1,0\r\n", [[1], [0]]),  # carriage return after the digits
        (b"0 1\n1 0\n", [[], [0]]),  # blanks are not separators
        (b"0\n1,0,0\n0,1\n", [[], [0], [1]]),  # short rows
        (b"0,1,0,0,0,7\n1,0\n", [[1], [0]]),  # extra fields holding no 1
    ],
)
def test_reader_layout(tmp_path, content, expected):
    assert quorvel.read_instance(write(tmp_path, content)) == expected


@pytest.mark.parametrize(
    "field, is_edge",
    [
        (b"1", True),
        (b" 1", True),
        (b"\t\v\f\r 1", True),
        (b"01", True),
        (b"+1", True),
        (b"1.9", True),
        (b"1abc", True),
        (b"1 0", True),
        (b"1\x00junk", True),
        (b"0x1", False),
        (b"-1", False),
        (b"11", False),
        (b"2147483647", False),
        (b"-2147483648", False),
    ],
)
def test_reader_field_conversion(tmp_path, field, is_edge):
    got = quorvel.read_instance(write(tmp_path, b"0," + field + b"\n1,0\n"))
    assert got == ([[1], [0]] if is_edge else [[], [0]])


@pytest.mark.parametrize(
    "content, error",
    [
        (b"0,,1\n", ValueError),  # empty middle field
        (b",\n", ValueError),
        (b"0,1\r\n\r\n1,0\r\n", ValueError),  # a line of a lone carriage return
        (b"0, \n", ValueError),
        (b"0,a\n", ValueError),
        (b"0,-\n", ValueError),
        (b"0,+-1\n", ValueError),
        (b"0,- 1\n", ValueError),
        (b"0,\x001\n", ValueError),
        (b"0,1\n1,0\nx", ValueError),  # the last row fails: nothing is returned
        (b"0,2147483648\n", IndexError),
        (b"0,-2147483649\n", IndexError),
        (b"0," + b"9" * 40 + b"\n", IndexError),
        # Reading stops at the conversion error, before the column check.
        (b"0,1,1,1\n1,0\nx\n", ValueError),
    ],
)
def test_reader_conversion_errors(tmp_path, content, error):
    with pytest.raises(error, match="^stoi$") as info:
        quorvel.read_instance(write(tmp_path, content))
    assert type(info.value) is error


@pytest.mark.parametrize(
    "content, where",
    [
        (b"0,1,1\n1,0,0\n", "line 1, field 3: an edge to vertex 2, but the matrix has only 2 rows"),
        # the first offending entry in file order is named
        (b"0,1\n1,0,0,1\n0,0,0,0,1\n", "line 2, field 4: an edge to vertex 3, but the matrix has only 3 rows"),
        (b"0,0,0,0,0,0,0,0,0,0,1", "line 1, field 11: an edge to vertex 10, but the matrix has only 1 rows"),
    ],
)
def test_reader_rejects_edges_to_missing_vertices(tmp_path, content, where):
    path = write(tmp_path, content)
    with pytest.raises(ValueError) as info:
        quorvel.read_instance(path)
    assert str(info.value) == f"{path}: {where}"


def test_reader_missing_file_names_the_path(tmp_path):
    path = str(tmp_path / "absent.txt")
    with pytest.raises(FileNotFoundError) as info:
        quorvel.read_instance(path)
    assert info.value.errno == errno.ENOENT
    assert info.value.filename == path


def test_reader_directory_is_a_read_error(tmp_path):
    with pytest.raises(IsADirectoryError) as info:
        quorvel.read_instance(str(tmp_path))
    assert info.value.filename == str(tmp_path)


@pytest.mark.skipif(not os.path.exists("/proc/self/mem"), reason="needs /proc/self/mem")
def test_reader_error_in_mid_read_raises():
    # Opens fine, but reading at offset 0 (unmapped) fails with EIO.
    with pytest.raises(OSError) as info:
        quorvel.read_instance("/proc/self/mem")
    assert info.value.errno == errno.EIO
    assert info.value.filename == "/proc/self/mem"


@pytest.mark.skipif(hasattr(os, "geteuid") and os.geteuid() == 0, reason="root reads any file")
def test_reader_unreadable_file(tmp_path):
    path = write(tmp_path, b"0,1\n1,0\n")
    os.chmod(path, 0)
    with pytest.raises(PermissionError) as info:
        quorvel.read_instance(path)
    assert info.value.filename == path


def test_reader_accepts_bytes_path_and_rejects_embedded_nul(tmp_path):
    path = write(tmp_path, b"0,1\n1,0\n")
    assert quorvel.read_instance(path.encode()) == [[1], [0]]
    with pytest.raises(ValueError, match="embedded null byte"):
        quorvel.read_instance(path + "\0ignored")


def test_reader_large_matrix_matches_a_plain_parse(tmp_path):
    # Rows of ~1 KB across many read chunks, with CRLF endings and noise
    # values, checked against a direct reading of the same matrix.
    rng = random.Random(5)
    n = 600
    matrix = [[rng.choice([0, 0, 0, 1, 2]) for _ in range(n)] for _ in range(n)]
    text = "\r\n".join(",".join(map(str, row)) for row in matrix).encode()
    expected = [[c for c in range(n) if c != r and matrix[r][c] == 1] for r in range(n)]
    assert quorvel.read_instance(write(tmp_path, text)) == expected


@pytest.mark.parametrize(
    "data, line, reason, stoi",
    [
        (b"0,1\n1,,0\n", 2, "field 2 is empty", True),
        (b"0,1\n1,a\n", 2, "field 2 is not a number: 'a'", True),
        # The companion's reader takes a last line of blanks as the file's end.
        (b"0,1\n\r\n", 1, "field 2: an edge to vertex 1, but the matrix has only 1 rows", True),
        (b"0,1\n1,99999999999\n", 2, "field 2 is too large: '99999999999'", True),
        (b"0,1,1\n1,0,0\n", 1, "field 3: an edge to vertex 2, but the matrix has only 2 rows", False),
    ],
)
def test_companion_reader_names_line_and_field(tmp_path, data, line, reason, stoi):
    from quorvel_tools.formats import GraphFormatError, read_matrix

    path = tmp_path / "g.csv"
    path.write_bytes(data)
    with pytest.raises(GraphFormatError) as info:
        read_matrix(str(path), directed=True)
    assert (str(info.value), info.value.line, info.value.reason) == (
        "{}, line {}: {}".format(path, line, reason),
        line,
        reason,
    )
    # The module's own reader keeps the conversion's error for the same fields.
    if stoi:
        with pytest.raises((ValueError, IndexError), match="^stoi$"):
            quorvel.read_instance(str(path))
