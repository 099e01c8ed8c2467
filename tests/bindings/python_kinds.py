"""The other kinds of grid from Python: the blocks of read_bindings.py's
kinds (rank r's, serially rank 0), each kind in every encoding, at a
compression level and as a series with a restart, each file's status
printed (0 done, 1 refused, 2 not supported) for read_bindings.py to read
back; with MPI (python_kinds.py FOLDER mpi, under mpirun) as pieces, as
one file and as a series of each layout.

usage: python_kinds.py FOLDER [mpi]
"""
import os
import sys

import numpy as np

import domain

KINDS = ("rectilinear", "structured", "unstructured", "cloud")
EXTENSIONS = {"rectilinear": "vtr", "structured": "vts", "unstructured": "vtu", "cloud": "vtp"}
X, Y = np.array([0.0, 0.5, 1.5, 3.5]), np.array([-1.0, 0.0, 2.0])
CELLS = ((12, (0, 1, 4, 3, 6, 7, 10, 9)), (12, (1, 2, 5, 4, 7, 8, 11, 10)), (10, (0, 1, 3, 6)),
         (9, (2, 5, 11, 8)))


def block(kind, r, step):
    if kind in ("rectilinear", "structured"):
        i, j, k = np.meshgrid(np.arange(4), np.arange(3), np.arange(r, r + 2), indexing="ij")
        p = i + 10.0 * j + 100.0 * k + 0.5 + step                 # C order: copied
        ci, cj = np.meshgrid(np.arange(3), np.arange(2), indexing="ij")
        c = np.asfortranarray((ci + 10 * cj + 100 * r)[:, :, None].astype("int32"))
        arrays = dict(point_data={"p": p}, cell_data={"c": c},
                      field_data={"step": np.array([step], dtype="int32")})
        if kind == "rectilinear":
            return domain.RectilinearData(X, Y, np.array([r, r + 1.0]), offset=(0, 0, r), **arrays)
        # Each coordinate x fastest: written as it is, not copied.
        points = np.empty((4, 3, 2, 3), order="F")
        points[..., 0], points[..., 1], points[..., 2] = X[i] + 0.1 * j, Y[j] + 0.05 * k, k
        return domain.StructuredData(points, offset=(0, 0, r), **arrays)
    if kind == "unstructured":
        n = np.arange(12)
        points = np.stack([n % 3, (n // 3) % 2, n // 6 + 2.0 * r], axis=-1)
        connectivity = np.concatenate([c for _, c in CELLS]).astype("int32")
        # Offsets as compressed sparse rows: the cells' starts and the end.
        offsets = np.concatenate([[0], np.cumsum([len(c) for _, c in CELLS])]).astype("int64")
        types = np.array([t for t, _ in CELLS], dtype="uint8")
        return domain.UnstructuredData(
            points, connectivity, offsets, types,
            point_data={"p": 0.5 + 1.25 * n + 100.0 * r + step,
                        "v": np.stack([n, -n, np.full(12, r)], axis=-1).astype("float32")},
            cell_data={"c": (10 + 3 * np.arange(4) + 100 * r).astype("int32")},
            field_data={"step": np.array([step], dtype="int32")})
    n = np.arange(7)
    points = np.stack([n, n * n / 10.0, -n - 10.0 * r], axis=-1).astype("float32")
    return domain.PointCloudData(points, point_data={"p": 0.5 + 1.25 * n + 100.0 * r + step},
                                 field_data={"step": np.array([step], dtype="int32")})


def status(name, write, said=True):
    """Runs write() and prints its status: 0 done, 2 not supported, 1 refused."""
    try:
        write()
        code = 0
    except domain.NotSupportedError as e:
        code, why = 2, str(e)
    except ValueError as e:
        code, why = 1, str(e)
    if said:
        print("status %s %d" % (name, code))
        if code:
            print("  " + why)
    return code


def series(make, kind, r):
    with make() as s:
        for step, time in enumerate((0.0, 0.5, 1.0, 0.5)):
            s.write(time, block(kind, r, step))
        if hasattr(s, "steps") and [t for t, _ in s.steps] != [0.0, 0.5]:
            sys.exit("%s: steps %s" % (kind, s.steps))


def serial(folder):
    available = {"zlib": domain.zlib_available, "lz4": domain.lz4_available,
                 "lzma": domain.lzma_available}
    for encoding in domain.ENCODINGS:
        print("available %s %d" % (encoding, available.get(encoding, True)))
    for kind in KINDS:
        ext = EXTENSIONS[kind]
        for n, encoding in enumerate(domain.ENCODINGS):
            path = os.path.join(folder, "%s_%s.%s" % (kind, encoding, ext))
            status("%s_%s" % (kind, encoding),
                   lambda: domain.write_file(path, block(kind, 0, 0), encoding=encoding,
                                             threads=n % 3))
        if domain.zlib_available:
            path = os.path.join(folder, "%s_level.%s" % (kind, ext))
            status(kind + "_level", lambda: domain.write_file(path, block(kind, 0, 0),
                                                              encoding="zlib", threads=2,
                                                              compression_level=9))
        pvd = os.path.join(folder, kind + "_series.pvd")
        status(kind + "_series", lambda: series(lambda: domain.TimeSeries(pvd), kind, 0))
    status("level_refused", lambda: domain.write_file(os.path.join(folder, "level.vtu"),
                                                      block("unstructured", 0, 0),
                                                      encoding="zlib", compression_level=10))


def parallel(folder):
    from mpi4py import MPI
    comm = MPI.COMM_WORLD
    r = comm.Get_rank()
    for kind in KINDS:
        ext = EXTENSIONS[kind]
        said = r == 0
        status(kind + "_pieces", lambda: domain.write_parallel_file(
            comm, os.path.join(folder, "%s_pieces.p%s" % (kind, ext)), block(kind, r, 0),
            encoding="zlib" if domain.zlib_available else "raw"), said)
        status(kind + "_onefile", lambda: domain.write_shared_file(
            comm, os.path.join(folder, "%s_onefile.%s" % (kind, ext)), block(kind, r, 0)), said)
        for what, layout in (("pseries", "pieces"), ("oseries", "one_file")):
            pvd = os.path.join(folder, "%s_%s.pvd" % (kind, what))
            status("%s_%s" % (kind, what), lambda: series(
                lambda: domain.ParallelTimeSeries(comm, pvd, layout=layout), kind, r), said)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "mpi":
        parallel(sys.argv[2])
    else:
        serial(sys.argv[1])


if __name__ == "__main__":
    main()
