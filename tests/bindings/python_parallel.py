"""The Python module's parallel writers over an mpi4py communicator: each
rank a z-slab of 3 node layers of the grid of read_bindings.py, written as
pieces, as one file and as a series of each layout with a restart, into
the folder given.

usage: mpirun -np N python3 python_parallel.py FOLDER
"""
import os
import sys

import numpy as np
from mpi4py import MPI

import domain


def block_data(rank, step):
    nx, ny, nz = 5, 4, 3
    z0 = 2 * rank
    i, j, k = np.meshgrid(np.arange(nx), np.arange(ny), np.arange(z0, z0 + nz), indexing="ij")
    p = np.asfortranarray(i + 10.0 * j + 100.0 * k + 0.5 + step)
    v = np.stack([i + 0.25, j - 0.5, 2.0 * k], axis=-1).astype("float32")   # C order: copied
    ci, cj, ck = np.meshgrid(np.arange(nx - 1), np.arange(ny - 1), np.arange(z0, z0 + nz - 1),
                             indexing="ij")
    m = (ci - 2 * cj + 3 * ck).astype("int32")
    return domain.ImageData((nx, ny, nz), origin=(0.5, -1.0, 2.0), spacing=(0.25, 0.5, 1.0),
                            offset=(0, 0, z0), point_data={"p": p, "v": v}, cell_data={"m": m},
                            field_data={"step": np.array([step], dtype="int32")})


def main():
    folder = sys.argv[1]
    comm = MPI.COMM_WORLD
    rank = comm.Get_rank()
    data = block_data(rank, 0)
    domain.write_parallel_image_file(comm, os.path.join(folder, "pieces.pvti"), data,
                                     encoding="zlib", threads=2)
    domain.write_shared_image_file(comm, os.path.join(folder, "onefile.vti"), data)
    domain.write_shared_image_file(comm, os.path.join(folder, "encoded.vti"), data,
                                   encoding="ascii")
    if comm.Get_size() > 1:
        # Ranks that disagree on the spacing: ValueError on every rank, with
        # the library's sentence that names the ranks and both values.
        bad = domain.ImageData((5, 4, 3), origin=(0.5, -1.0, 2.0),
                               spacing=(0.25 * (rank + 1), 0.5, 1.0), offset=(0, 0, 2 * rank))
        try:
            domain.write_parallel_image_file(comm, os.path.join(folder, "disagreeing.pvti"), bad)
        except ValueError as e:
            said = "ranks 0 and 1 disagree on the spacing: (0.25, 0.5, 1) and (0.5, 0.5, 1)"
            if said not in str(e):
                sys.exit(f"disagreeing spacings: {e}")
        else:
            sys.exit("disagreeing spacings were written")
    for name, layout in (("pseries.pvd", "pieces"), ("oseries.pvd", "one_file")):
        with domain.ParallelTimeSeries(comm, os.path.join(folder, name), layout=layout) as series:
            for step, time in enumerate((0.0, 0.5, 1.0, 0.5)):
                series.write(time, block_data(rank, step))


if __name__ == "__main__":
    main()
