"""The Python module's write against the C++ call and against VTK's own
Python path, for the same 128^3 grid (a Float64 scalar and a Float32
vector per node) in every encoding the build has, side by side in one run.
The C++ writer (domain_bindings_write) runs as one process for each
encoding, warm as the Python process is, and writes when asked; each
repetition times a C++ write and a Python write next to each other, in
turn first (ABBA), so that the machine's state (the page cache's dirty
pages, other load) falls alike on both, then VTK's path (NumPy arrays to
VTK arrays, then vtkXMLImageDataWriter) after them; the medians and their
ratios are printed. Both run on one CPU, the first the script may use:
on two, the two processes land on different CPUs whose other work (the
kernel's writeback, a neighbour's load) differs, which moved the raw ratio
by ±10% from run to run while the Python call itself costs microseconds.
The C++ and Python files are checked to be the same bytes. Before them, the Python call's own cost (converting the arguments,
checking and viewing the arrays, taking the GIL back) is measured on a
grid of 2^3 nodes, where the write itself is next to nothing.

usage: PYTHONPATH=BUILD/python /usr/bin/python3 bench/python_bindings.py \\
           BUILD/bench/domain_bindings_write [REPETITIONS] [N]

Says where the Python call passes 1.05 times the C++ call; a miss is a
measurement on a shared machine, not a failure: the exit status is 0
whenever the run completed.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import domain
from vtkmodules.util import numpy_support
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkIOXML import vtkXMLImageDataWriter


def arrays(n):
    i, j, k = np.meshgrid(np.arange(n), np.arange(n), np.arange(n), indexing="ij")
    p = np.asfortranarray(i / 7.0 + j * 0.001 + k * 1e-6)
    v = np.empty((n, n, n, 3), dtype=np.float32, order="F")   # each component x fastest
    v[..., 0], v[..., 1], v[..., 2] = i * 0.5, j * 0.25, k
    return p, v


def vtk_write(path, p, v, encoding):
    """VTK's own Python path, the conversion to VTK's arrays included."""
    n = p.shape[0]
    image = vtkImageData()
    image.SetDimensions(n, n, n)
    scalar = numpy_support.numpy_to_vtk(p.ravel(order="F"), deep=0)
    scalar.SetName("p")
    vector = numpy_support.numpy_to_vtk(
        np.ascontiguousarray(v.transpose(2, 1, 0, 3)).reshape(-1, 3), deep=1)
    vector.SetName("v")
    image.GetPointData().AddArray(scalar)
    image.GetPointData().AddArray(vector)
    writer = vtkXMLImageDataWriter()
    writer.SetFileName(path)
    writer.SetInputData(image)
    writer.SetHeaderTypeToUInt64()
    if encoding == "ascii":
        writer.SetDataModeToAscii()
    elif encoding == "base64":
        writer.SetDataModeToBinary()
        writer.SetCompressorTypeToNone()
    else:
        writer.SetDataModeToAppended()
        writer.EncodeAppendedDataOff()
        if encoding == "zlib":
            writer.SetCompressorTypeToZLib()
        elif encoding == "lz4":
            writer.SetCompressorTypeToLZ4()
        elif encoding == "lzma":
            writer.SetCompressorTypeToLZMA()
        else:
            writer.SetCompressorTypeToNone()
    if writer.Write() != 1:
        raise RuntimeError("VTK's writer failed on " + path)


def call_cost():
    """Seconds of one Python call on a grid of 2^3 nodes (the median of 200):
    what the binding adds to every write, whatever its size."""
    small = domain.ImageData((2, 2, 2), point_data={"p": np.zeros((2, 2, 2), order="F"),
                                                    "v": np.zeros((2, 2, 2, 3), order="F")})
    times = []
    for _ in range(200):
        start = time.perf_counter()
        domain.write_image_data(small)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    cpp = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 128
    p, v = arrays(n)
    data = domain.ImageData((n, n, n), point_data={"p": p, "v": v})
    assert data.copied == [], data.copied
    folder = tempfile.mkdtemp(prefix="python-bindings-bench-")
    # One CPU for this process and the C++ one it starts (which inherits it).
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    available = {"zlib": domain.zlib_available, "lz4": domain.lz4_available,
                 "lzma": domain.lzma_available}
    print("the Python call's own cost (2^3 nodes, write_image_data): %.1f microseconds"
          % (call_cost() * 1e6))
    print("%d^3 nodes, Float64 p and Float32 v, %d repetitions, medians in seconds" % (n, reps))
    print("%-7s %9s %9s %9s %12s %12s" % ("", "C++", "Python", "VTK", "Python/C++",
                                          "Python/VTK"))
    for encoding in domain.ENCODINGS:
        if not available.get(encoding, True):
            continue
        times = {"cpp": [], "python": [], "vtk": []}
        ours_cpp = os.path.join(folder, "cpp.vti")
        ours_py = os.path.join(folder, "python.vti")
        server = subprocess.Popen([cpp, ours_cpp, encoding, "0", str(n)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)

        def cpp_write():
            server.stdin.write("\n")
            server.stdin.flush()
            return float(server.stdout.readline())

        def python_write():
            start = time.perf_counter()
            domain.write_image_file(ours_py, data, encoding=encoding)
            return time.perf_counter() - start

        # One of each first, untimed: both warm, both files in place.
        cpp_write()
        python_write()
        for r in range(reps):
            if r % 2 == 0:
                times["cpp"].append(cpp_write())
                times["python"].append(python_write())
            else:
                times["python"].append(python_write())
                times["cpp"].append(cpp_write())
            start = time.perf_counter()
            vtk_write(os.path.join(folder, "vtk.vti"), p, v, encoding)
            times["vtk"].append(time.perf_counter() - start)
        server.stdin.close()
        if server.wait() != 0:
            sys.exit("%s failed in %s" % (cpp, encoding))
        with open(ours_cpp, "rb") as a, open(ours_py, "rb") as b:
            if a.read() != b.read():
                sys.exit("%s: the C++ and Python files differ" % encoding)
        m = {k: statistics.median(t) for k, t in times.items()}
        ratio = m["python"] / m["cpp"]
        print("%-7s %9.4f %9.4f %9.4f %12.3f %12.3f%s" % (
            encoding, m["cpp"], m["python"], m["vtk"], ratio, m["python"] / m["vtk"],
            "" if ratio <= 1.05 else "   (over 1.05)"))
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.rmdir(folder)


if __name__ == "__main__":
    main()
