"""The bijective Burrows-Wheeler transform of bytes, buffers and NumPy arrays.

    >>> import bwts
    >>> bwts.encode(b"banana")
    b'annbaa'
    >>> bwts.decode(b"annbaa")
    b'banana'

encode/decode return new bytes; encode_into/decode_into write into a buffer
of the same length (the same one allowed). encode_collection/decode_collection
are the extended transform of many strings, and read_index reads the index
file of the program's collection mode. Each function's docstring gives its
arguments; the GIL is released while a transform runs.
"""
from typing import List, NamedTuple, Optional

from ._bwts import (__version__, decode, decode_collection, decode_into, encode,
                    encode_collection, encode_into)
from . import _bwts

__all__ = ["encode", "decode", "encode_into", "decode_into", "encode_collection",
           "decode_collection", "read_index", "Index", "__version__"]

_FORMATS = ("lines", "fasta", "fastq")


class Index(NamedTuple):
    """The fields of a collection index file.

    format:  'lines', 'fasta' or 'fastq', as the file was cut.
    lengths: each string's length, in file order (without the terminator).
    rows:    each string's row in the transform (see encode_collection).
    headers: for 'fasta' and 'fastq', each record's header line without its
             '>' or '@' and its line ending, as bytes; None for 'lines'.
    size:    the length of the original file.
    terminator: the byte (an int) that ends every string in the transform
             (bwts --terminator), or None.
    """
    format: str
    lengths: List[int]
    rows: List[int]
    headers: Optional[List[bytes]]
    size: int
    terminator: Optional[int]


def read_index(path) -> Index:
    """Reads the index file that `bwts --collection` wrote (OUTPUT.idx).

    decode_collection(transform, index.lengths, index.rows,
    terminator=index.terminator) gives the records' sequences, and
    index.headers[i] is the header of record i. Raises OSError when
    the file cannot be read and ValueError when it is not a sound index.
    """
    with open(path, "rb") as f:
        data = f.read()
    try:
        fmt, lengths, rows, other, size, terminator = _bwts._parse_index(data)
    except ValueError as e:
        raise ValueError("index %s: %s" % (path, e)) from None
    headers = None
    if fmt > 0:
        # The other bytes are the file with its sequence bytes taken out, and
        # sequences hold no line ends: its lines are the file's lines.
        lines = other.split(b"\n")
        if fmt == 1:
            lines = [line for line in lines if line.startswith(b">")]
        else:
            lines = lines[0:4 * len(lengths):4]
        headers = [line[1:-1] if line.endswith(b"\r") else line[1:] for line in lines]
    return Index(_FORMATS[fmt], lengths, rows, headers, size, terminator)
