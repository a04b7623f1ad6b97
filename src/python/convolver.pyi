"""The exact arithmetic of floatmix and fixedmix for numpy: their kernel reader, picture loader and writer,
3 x 3 pass and pixel trace, compiled from the programs' own sources."""

import os
from collections.abc import Sequence
from typing import Any, Literal, Union

import numpy
import numpy.typing

Program = Literal["floatmix", "fixedmix"]
Source = Union[bytes, bytearray, memoryview, str, os.PathLike[str]]
Path = Union[str, os.PathLike[str]]
Pixels = numpy.typing.NDArray[numpy.uint8]

class Kernel:
    """Nine weights as floatmix (float32) or fixedmix (int16) reads them from a kernel file."""

    def __init__(self, program: Program, weights: numpy.typing.ArrayLike) -> None:
        """A kernel of "floatmix" (weights rounded to float32) or "fixedmix" (16-bit integer weights) from a
        3 x 3 array, with no notes."""
    @property
    def weights(self) -> numpy.ndarray:
        """The weights, a new 3 x 3 array (float32 for floatmix, int16 for fixedmix); row r, column c weighs
        the pixel at the neighbourhood's top-left corner plus (c, r)."""
    @property
    def program(self) -> Program:
        """"floatmix" or "fixedmix"."""
    @property
    def notes(self) -> list[str]:
        """The hints the program prints on standard error for this kernel file, one string each."""

class Picture:
    """A picture as a run loads it onto the 320 x 200 screen, with the statuses and console lines of its
    loading steps."""

    def __init__(self, pixels: Pixels, palette: Pixels) -> None:
        """A result or any 2-D uint8 array with a (256, 3) uint8 palette of 6-bit values, to show it in a
        notebook; its statuses are 0."""
    @property
    def pixels(self) -> Pixels:
        """The screen's colour indices, a (200, 320) uint8 array."""
    @property
    def palette(self) -> Pixels:
        """The colour table, a (256, 3) uint8 array of the 6-bit values read (red, green, blue)."""
    @property
    def statuses(self) -> list[int]:
        """The status of each loading step (palette from file, set palette, file to display): 0 or the
        programs' negative code."""
    @property
    def messages(self) -> list[str]:
        """The console lines a run prints for the steps that failed."""
    def _repr_png_(self) -> bytes:
        """The picture as PNG bytes, in its palette's colours, for notebooks."""

def read_kernel(source: Source, program: Program) -> Kernel:
    """Reads a kernel file exactly as `program` reads it, from its bytes or a path; OSError when the file
    cannot be opened."""

def read_pcx(source: Source) -> Picture:
    """Loads a PCX picture as a run loads it onto the screen, from its bytes or a path; OSError when the
    file cannot be opened."""

def write_pcx(path: Path, pixels: Pixels, palette: Pixels) -> None:
    """Saves a (200, 320) uint8 picture with a (256, 3) uint8 palette of 6-bit values as the programs save;
    the old file is kept when the save fails (OSError)."""

def convolve(pixels: Pixels, kernel: Kernel, scale: int = 0) -> Pixels:
    """The program's 3 x 3 pass over any 2-D uint8 array: a new array of the same shape with a frame one
    pixel wide of colour 0. Releases the GIL; safe from many threads at once."""

def trace(pixels: Pixels, kernel: Kernel, x: int, y: int, scale: int = 0) -> dict[str, Any]:
    """The trace mixcheck prints for output pixel (x, y): the nine taps (row, column, weight, pixel,
    product, exact_sum, sum, wrapped or rounded), then sum, clamped, value, shift, shifted and result."""

def run(program: Program, *, kernel: bytes, picture: bytes, args: Sequence[str] = ()) -> dict[str, Any]:
    """A whole run of `program` on kernel.txt and picture.pcx in a fresh folder of its own, `args` after
    them: {"stdout": bytes, "stderr": bytes, "status": int, "files": {name: bytes}}, byte for byte the native
    program's under LC_ALL=C.UTF-8 with standard input at its end. It runs in this process, on a machine of
    its own, and changes nothing of the process (signal handlers, current folder, umask, standard
    descriptors); it releases the GIL, and many threads may run at once. Its names stay beneath its folder:
    a save outside it (an absolute name, ../, /dev/stdout) fails as a save the run cannot make."""
