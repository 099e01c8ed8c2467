"""The Python module's writers: the grid of read_bindings.py (5 x 4 x 3
nodes, a value of every type, in every encoding, and a series with a
restart) written into the folder given, its arrays in each memory order
the module takes: C order (copied), Fortran order, components apart and
components together (both written as they are).

usage: python_serial.py FOLDER
"""
import os
import sys

import numpy as np

import domain

INTEGERS = ("int8", "int16", "int64", "uint8", "uint16", "uint32", "uint64")


def grid_data(step):
    nx, ny, nz = 5, 4, 3
    i, j, k = np.meshgrid(np.arange(nx), np.arange(ny), np.arange(nz), indexing="ij")
    p = i + 10.0 * j + 100.0 * k + 0.5 + step           # C order: copied
    v = np.asfortranarray(np.stack([i + 0.25, j - 0.5, 2.0 * k], axis=-1).astype("float32"))
    # (nz, ny, nx, 3) in C order seen as [i, j, k, c]: the file's order.
    vs = np.ascontiguousarray(v.transpose(2, 1, 0, 3)).transpose(2, 1, 0, 3)
    point = {"p": p, "v": v, "vs": vs}
    for t in INTEGERS:
        point["t_" + t] = np.asfortranarray(i + 2 * j + 3 * k).astype(t, order="F")
    ci, cj, ck = np.meshgrid(np.arange(nx - 1), np.arange(ny - 1), np.arange(nz - 1),
                             indexing="ij")
    m = np.asfortranarray(ci - 2 * cj + 3 * ck).astype("int32", order="F")
    data = domain.ImageData((nx, ny, nz), origin=(0.5, -1.0, 2.0), spacing=(0.25, 0.5, 1.0),
                            point_data=point, cell_data={"m": m},
                            field_data={"step": np.array([step], dtype="int32")})
    return data


def main():
    folder = sys.argv[1]
    data = grid_data(0)
    copied = data.copied
    if copied != ["point:p"]:
        sys.exit("copied: %s, expected only point:p" % copied)
    for n, encoding in enumerate(("ascii", "base64", "raw", "zlib")):
        domain.write_image_file(os.path.join(folder, "grid_%s.vti" % encoding), data,
                                encoding=encoding, threads=n)
    series = domain.TimeSeries(os.path.join(folder, "series.pvd"))
    for step, time in enumerate((0.0, 0.5, 1.0)):
        series.write(time, grid_data(step))
    # A second series object continues the .pvd; 0.5 is a restart.
    series = domain.TimeSeries(os.path.join(folder, "series.pvd"))
    series.write(0.5, grid_data(3))
    if [t for t, _ in series.steps] != [0.0, 0.5]:
        sys.exit("steps: %s" % series.steps)


if __name__ == "__main__":
    main()
