"""The Python module under pytest: arrays in every memory order and type
written right and read back by VTK, what is copied, what is refused before
anything is written, file failures, series that continue and restart, and
the names and docstrings that help() shows.

Run from ctest with the built module on PYTHONPATH.
"""
import os
import pydoc
import sys
import threading
import time

import numpy as np
import pytest

import domain

vtk_xml = pytest.importorskip("vtkmodules.vtkIOXML")
numpy_support = pytest.importorskip("vtkmodules.util.numpy_support")

COUNTS = (5, 4, 3)
TYPES = ("float64", "float32", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32",
         "uint64")


def read(path):
    reader = vtk_xml.vtkXMLImageDataReader()
    reader.SetFileName(str(path))
    reader.Update()
    return reader.GetOutput()


def values(image, name, centring="point"):
    data = image.GetPointData() if centring == "point" else image.GetCellData()
    array = data.GetArray(name)
    assert array is not None, "no %s array %s" % (centring, name)
    return numpy_support.vtk_to_numpy(array)


def file_order(a):
    """An [i, j, k(, c)] array's values as the file holds them: x fastest."""
    if a.ndim == 3:
        return a.ravel(order="F")
    return a.transpose(2, 1, 0, 3).reshape(-1, a.shape[3])


def indexed(components, dtype):
    """Distinct values per node and component, exact in every type."""
    i, j, k = np.meshgrid(*(np.arange(n) for n in COUNTS), indexing="ij")
    base = i + 5 * j + 20 * k
    if components == 1:
        return base.astype(dtype)
    return np.stack([base + 60 * c for c in range(components)], axis=-1).astype(dtype)


# Each memory order of an [i, j, k(, c)] array, and whether writing it copies.
LAYOUTS = {
    "c_order_3d": (lambda a: np.ascontiguousarray(a), 1, True),
    "fortran_3d": (lambda a: np.asfortranarray(a), 1, False),
    "c_order_4d": (lambda a: np.ascontiguousarray(a), 3, True),
    "fortran_4d": (lambda a: np.asfortranarray(a), 3, False),
    "tuples_together_4d": (lambda a: np.ascontiguousarray(a.transpose(2, 1, 0, 3)).transpose(2, 1, 0, 3),
                           3, False),
    "strided_slice_3d": (lambda a: np.asfortranarray(np.repeat(a, 2, axis=0))[::2], 1, True),
    "big_endian_3d": (lambda a: np.asfortranarray(a).astype(a.dtype.newbyteorder(">")), 1, True),
}


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("dtype", TYPES)
def test_array_in_any_memory_order_read_back_by_vtk(tmp_path, layout, dtype):
    make, components, copies = LAYOUTS[layout]
    # One byte has no byte order to change.
    if layout == "big_endian_3d" and np.dtype(dtype).itemsize == 1:
        copies = False
    want = indexed(components, dtype)
    given = make(want)
    assert np.array_equal(given, want)
    data = domain.ImageData(COUNTS, point_data={"a": given})
    assert data.copied == (["point:a"] if copies else [])
    domain.write_image_file(tmp_path / "a.vti", data, encoding="raw")
    got = values(read(tmp_path / "a.vti"), "a")
    assert got.dtype == np.dtype(dtype)
    assert np.array_equal(got, file_order(want))


AVAILABLE = {"zlib": domain.zlib_available, "lz4": domain.lz4_available,
             "lzma": domain.lzma_available}


@pytest.mark.parametrize("encoding", domain.ENCODINGS)
def test_every_encoding_read_back_by_vtk(tmp_path, encoding):
    if not AVAILABLE.get(encoding, True):
        pytest.skip("%s is not built in this library" % encoding)
    p = indexed(1, "float64") / 7.0
    flat = indexed(2, "int16").reshape(-1, 2, order="F")
    cells = np.arange(24, dtype="uint32").reshape(4, 3, 2)
    data = domain.ImageData(COUNTS, (0.5, -1.0, 2.0), (0.25, 0.5, 1.0),
                            point_data={"p": p, "flat": flat}, cell_data={"c": cells})
    domain.write_image_file(tmp_path / "e.vti", data, encoding=encoding, threads=2)
    image = read(tmp_path / "e.vti")
    assert image.GetOrigin() == (0.5, -1.0, 2.0) and image.GetSpacing() == (0.25, 0.5, 1.0)
    assert np.array_equal(values(image, "p"), file_order(p))
    assert np.array_equal(values(image, "flat"), flat)
    assert np.array_equal(values(image, "c", "cell"), cells.ravel(order="F"))


@pytest.mark.parametrize("durable", (False, True))
def test_bytes_are_the_files(tmp_path, durable):
    data = domain.ImageData(COUNTS, point_data={"p": indexed(1, "float32")})
    domain.write_image_file(tmp_path / "b.vti", data, encoding="base64", durable=durable)
    assert domain.write_image_data(data, encoding="base64") == (tmp_path / "b.vti").read_bytes()
    assert os.listdir(tmp_path) == ["b.vti"]


def test_array_changed_in_place_is_written_as_it_is_at_each_write(tmp_path):
    p = np.zeros(COUNTS, order="F")
    data = domain.ImageData(COUNTS, point_data={"p": p})
    domain.write_image_file(tmp_path / "0.vti", data)
    p += 2.5
    domain.write_image_file(tmp_path / "1.vti", data)
    assert np.all(values(read(tmp_path / "0.vti"), "p") == 0.0)
    assert np.all(values(read(tmp_path / "1.vti"), "p") == 2.5)


# What cannot be written: the exception and a part of its sentence.
REFUSED = {
    "bool_values": (lambda: {"point_data": {"b": np.zeros(COUNTS, dtype=bool)}}, TypeError,
                    "point array `b`: values of dtype bool"),
    "complex_values": (lambda: {"point_data": {"z": np.zeros(COUNTS, dtype=complex)}}, TypeError,
                       "point array `z`: values of dtype complex128"),
    "strings": (lambda: {"point_data": {"s": np.full(COUNTS, "x")}}, TypeError, "point array `s`"),
    "float16": (lambda: {"cell_data": {"h": np.zeros((4, 3, 2), dtype="float16")}}, TypeError,
                "cell array `h`: values of dtype float16"),
    "wrong_3d_shape": (lambda: {"point_data": {"w": np.zeros((5, 4, 2))}}, ValueError,
                       "point array `w`: shape (5, 4, 2), not the grid's 5 x 4 x 3 nodes"),
    "point_shape_for_cells": (lambda: {"cell_data": {"c": np.zeros(COUNTS)}}, ValueError,
                              "cell array `c`: shape (5, 4, 3), not the grid's 4 x 3 x 2 cells"),
    "wrong_flat_size": (lambda: {"point_data": {"f": np.zeros(59)}}, ValueError,
                        "point array `f`: shape (59,)"),
    "five_axes": (lambda: {"point_data": {"x": np.zeros(COUNTS + (1, 1))}}, ValueError,
                  "point array `x`: shape (5, 4, 3, 1, 1)"),
    "field_3d": (lambda: {"field_data": {"t": np.zeros((2, 2, 2))}}, ValueError,
                 "field array `t`: shape (2, 2, 2), not (n,) or (n, components)"),
}


@pytest.mark.parametrize("case", sorted(REFUSED))
def test_array_that_cannot_be_written_raises_when_given(case):
    arrays, error, sentence = REFUSED[case]
    with pytest.raises(error) as raised:
        domain.ImageData(COUNTS, **arrays())
    assert sentence in str(raised.value)


# The library's refusals: ValueError with its sentence, nothing written.
LIBRARY_REFUSED = {
    "empty_name": (lambda: domain.ImageData(COUNTS, point_data={"": np.zeros(60)}), {},
                   "an empty name"),
    "duplicate_name": (lambda: domain.ImageData(COUNTS, point_data=[("d", np.zeros(60)),
                                                                    ("d", np.ones(60))]), {},
                       "`d`"),
    "negative_spacing": (lambda: domain.ImageData(COUNTS, spacing=(1, -1, 1)), {}, "spacing"),
    "nan_origin": (lambda: domain.ImageData(COUNTS, origin=(float("nan"), 0, 0)), {}, "origin"),
    "no_components": (lambda: domain.ImageData(COUNTS, point_data={"n": np.zeros((60, 0))}), {},
                      "`n`"),
    "negative_threads": (lambda: domain.ImageData(COUNTS), {"threads": -1}, "thread"),
    "unknown_encoding": (lambda: domain.ImageData(COUNTS), {"encoding": "gzip"},
                         "unknown encoding 'gzip'"),
}


@pytest.mark.parametrize("case", sorted(LIBRARY_REFUSED))
def test_refusal_raises_value_error_with_the_sentence_and_writes_nothing(tmp_path, case):
    make, options, sentence = LIBRARY_REFUSED[case]
    with pytest.raises(ValueError) as raised:
        domain.write_image_file(tmp_path / "r.vti", make(), **options)
    assert sentence in str(raised.value)
    assert os.listdir(tmp_path) == []


def test_file_failure_raises_os_error_with_the_path(tmp_path):
    path = tmp_path / "no-such-folder" / "f.vti"
    with pytest.raises(FileNotFoundError) as raised:
        domain.write_image_file(path, domain.ImageData(COUNTS))
    assert raised.value.filename == str(path)
    with pytest.raises(OSError) as raised:
        domain.write_image_file(tmp_path, domain.ImageData(COUNTS))
    assert raised.value.filename == str(tmp_path)


def test_series_continues_and_restarts(tmp_path):
    pvd = tmp_path / "run.pvd"
    p = np.zeros(COUNTS, order="F")
    data = domain.ImageData(COUNTS, point_data={"p": p})
    series = domain.TimeSeries(pvd, encoding="zlib" if domain.zlib_available else "raw")
    for t in (0.0, 0.1, 0.2):
        p[...] = t
        series.write(t, data)
    assert series.steps == [(0.0, "run_000000.vti"), (0.1, "run_000001.vti"),
                            (0.2, "run_000002.vti")]
    again = domain.TimeSeries(str(pvd))
    p[...] = 7
    again.write(0.1, data)
    # The dropped steps' files are removed, and the new step takes the next
    # number after the step kept.
    assert again.steps == [(0.0, "run_000000.vti"), (0.1, "run_000001.vti")]
    assert sorted(os.listdir(tmp_path)) == ["run.pvd", "run_000000.vti", "run_000001.vti"]
    image = read(tmp_path / "run_000001.vti")
    assert np.all(values(image, "p") == 7)
    assert image.GetFieldData().GetArray("TimeValue").GetValue(0) == 0.1
    with pytest.raises(ValueError) as raised:
        again.write(float("inf"), data)
    assert "time" in str(raised.value)


def test_help_shows_keyword_arguments_and_docstrings():
    for function, words in ((domain.write_image_file, ("path", "data", "encoding", "threads",
                                                       "durable", "replaced whole")),
                            (domain.TimeSeries, ("pvd", "restart", "write")),
                            (domain.ImageData, ("counts", "origin", "spacing", "offset",
                                                "point_data", "cell_data", "field_data",
                                                "copied"))):
        text = pydoc.render_doc(function, renderer=pydoc.plaintext)
        for word in words:
            assert word in text, "help(%s) does not show %s" % (function.__name__, word)
    assert "[i, j, k]" in domain.__doc__


# The other kinds: small data sets of each, made by the functions below.
def rectilinear(**arrays):
    return domain.RectilinearData(np.array([0.0, 0.5, 2.0]), np.array([-1.0, 1.0]),
                                  np.array([0.0, 0.25]), **arrays)


def structured(points=None, **arrays):
    if points is None:
        i, j, k = np.meshgrid(np.arange(3), np.arange(2), np.arange(2), indexing="ij")
        points = np.asfortranarray(np.stack([i + 0.1 * j, j + 0.0, k * 0.5], axis=-1))
    return domain.StructuredData(points, **arrays)


def unstructured(points=None, connectivity=None, offsets=None, types=None, **arrays):
    """A quad and a triangle over 5 points."""
    return domain.UnstructuredData(
        np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [2, 1, 0]], dtype="float64")
        if points is None else points,
        np.array([0, 1, 2, 3, 1, 4, 2], dtype="int64") if connectivity is None else connectivity,
        np.array([4, 7], dtype="int32") if offsets is None else offsets,
        np.array([9, 5], dtype="uint8") if types is None else types, **arrays)


def cloud(points=None, **arrays):
    return domain.PointCloudData(np.arange(12, dtype="float32").reshape(4, 3)
                                 if points is None else points, **arrays)


KIND_READERS = {"vtr": "vtkXMLRectilinearGridReader", "vts": "vtkXMLStructuredGridReader",
                "vtu": "vtkXMLUnstructuredGridReader", "vtp": "vtkXMLPolyDataReader"}


def read_kind(path):
    reader = getattr(vtk_xml, KIND_READERS[str(path).rsplit(".", 1)[1]])()
    reader.SetFileName(str(path))
    reader.Update()
    return reader.GetOutput()


# Each kind with a point array p given in a memory order the module takes:
# (make the data, its extension, p as the file holds it, what is copied).
def _grid_p(order):
    i, j, k = np.meshgrid(np.arange(3), np.arange(2), np.arange(2), indexing="ij")
    return np.array(i + 3.0 * j + 6.0 * k, order=order)


KIND_CASES = {
    "rectilinear_fortran_p": (lambda: rectilinear(point_data={"p": _grid_p("F")}), "vtr",
                              _grid_p("F").ravel(order="F"), []),
    "rectilinear_c_order_p": (lambda: rectilinear(point_data={"p": _grid_p("C")}), "vtr",
                              _grid_p("C").ravel(order="F"), ["point:p"]),
    "structured_fortran_points": (lambda: structured(point_data={"p": _grid_p("F")}), "vts",
                                  _grid_p("F").ravel(order="F"), []),
    "structured_c_order_points": (
        lambda: structured(np.ascontiguousarray(np.zeros((3, 2, 2, 3))),
                           point_data={"p": _grid_p("F")}), "vts",
        _grid_p("F").ravel(order="F"), ["grid:points"]),
    "unstructured_flat": (lambda: unstructured(point_data={"p": np.arange(5.0)}), "vtu",
                          np.arange(5.0), []),
    "unstructured_strided_p": (lambda: unstructured(point_data={"p": np.arange(10.0)[::2]}),
                               "vtu", np.arange(10.0)[::2], ["point:p"]),
    "unstructured_csr_offsets": (
        lambda: unstructured(offsets=np.array([0, 4, 7], dtype="int64"),
                             point_data={"p": np.arange(5.0)}), "vtu", np.arange(5.0), []),
    "cloud_float32": (lambda: cloud(point_data={"p": np.arange(4.0)}), "vtp", np.arange(4.0), []),
    "cloud_list_points": (lambda: cloud([[0.0, 1, 2], [3, 4, 5]], point_data={"p": [7.0, 8.0]}),
                          "vtp", np.array([7.0, 8.0]), []),
}


@pytest.mark.parametrize("case", sorted(KIND_CASES))
def test_kind_written_as_given_and_read_back_by_vtk(tmp_path, case):
    make, ext, want, copied = KIND_CASES[case]
    data = make()
    assert data.copied == copied
    path = tmp_path / ("k." + ext)
    domain.write_file(path, data, encoding="base64")
    got = read_kind(path)
    assert np.array_equal(numpy_support.vtk_to_numpy(got.GetPointData().GetArray("p")), want)
    assert domain.write_data(data, encoding="base64") == path.read_bytes()


def test_unstructured_cells_read_back_by_vtk_in_both_offset_forms(tmp_path):
    for name, offsets in (("ends", [4, 7]), ("starts", [0, 4, 7])):
        domain.write_file(tmp_path / (name + ".vtu"),
                          unstructured(offsets=np.array(offsets, dtype="int32")))
        mesh = read_kind(tmp_path / (name + ".vtu"))
        cells = mesh.GetCells()
        assert numpy_support.vtk_to_numpy(cells.GetOffsetsArray()).tolist() == [0, 4, 7]
        assert numpy_support.vtk_to_numpy(cells.GetConnectivityArray()).tolist() == \
            [0, 1, 2, 3, 1, 4, 2]
        assert numpy_support.vtk_to_numpy(mesh.GetCellTypesArray()).tolist() == [9, 5]


# The library's refusals of the kinds' own arrays: the exception and a part
# of the library's sentence, nothing written.
KIND_REFUSED = {
    "rectilinear_decreasing_x": (lambda: domain.RectilinearData(
        np.array([0.0, 2.0, 1.0]), np.array([0.0, 1.0]), np.array([0.0, 1.0])),
        ValueError, "x coordinates"),
    "rectilinear_integer_y": (lambda: domain.RectilinearData(
        np.array([0.0, 1.0]), np.array([0, 1]), np.array([0.0, 1.0])), ValueError,
        "y coordinates"),
    "structured_nan_point": (lambda: structured(np.full((3, 2, 2, 3), np.nan)), ValueError,
                             "points"),
    "unstructured_index_past_points": (
        lambda: unstructured(connectivity=np.array([0, 1, 2, 3, 1, 5, 2])), ValueError,
        "connectivity"),
    "unstructured_float_offsets": (
        lambda: unstructured(offsets=np.array([4.0, 7.0])), ValueError, "offsets"),
    "unstructured_unknown_cell_type": (
        lambda: unstructured(types=np.array([9, 99], dtype="uint8")), ValueError, "type 99"),
    "unstructured_cell_data_short": (
        lambda: unstructured(cell_data={"c": np.zeros(1)}), ValueError, "cell array `c`"),
    "unstructured_polyhedron": (
        lambda: unstructured(types=np.array([9, 42], dtype="uint8")), domain.NotSupportedError,
        "polyhedron"),
    "cloud_two_components": (lambda: cloud(np.zeros((4, 2))), ValueError, "points"),
    "cloud_point_data_long": (lambda: cloud(point_data={"p": np.zeros(5)}), ValueError,
                              "point array `p`"),
}


@pytest.mark.parametrize("case", sorted(KIND_REFUSED))
def test_kind_refusal_raises_with_the_library_sentence_and_writes_nothing(tmp_path, case):
    make, error, sentence = KIND_REFUSED[case]
    with pytest.raises(error) as raised:
        domain.write_file(tmp_path / "r.vtk", make())
    assert sentence in str(raised.value)
    assert os.listdir(tmp_path) == []


# Arrays that cannot be written, refused when the data is made.
KIND_NOT_MADE = {
    "structured_flat_points_without_counts": (lambda: domain.StructuredData(np.zeros((12, 3))),
                                              ValueError, "give counts"),
    "structured_points_other_counts": (
        lambda: domain.StructuredData(np.zeros((12, 3)), counts=(2, 2, 2)), ValueError,
        "array `points`: shape (12, 3)"),
    "unstructured_3d_point_array": (lambda: unstructured(point_data={"p": np.zeros((5, 1, 1))}),
                                    ValueError, "point array `p`: shape (5, 1, 1)"),
    "cloud_bool_points": (lambda: cloud(np.zeros((4, 3), dtype=bool)), TypeError,
                          "array `points`: values of dtype bool"),
    "cloud_cell_data": (lambda: cloud(cell_data={"c": np.zeros(4)}), TypeError, "cell_data"),
}


@pytest.mark.parametrize("case", sorted(KIND_NOT_MADE))
def test_kind_array_that_cannot_be_written_raises_when_given(case):
    make, error, sentence = KIND_NOT_MADE[case]
    with pytest.raises(error) as raised:
        make()
    assert sentence in str(raised.value)


def test_kind_file_failure_raises_os_error_with_the_path(tmp_path):
    path = tmp_path / "no-such-folder" / "m.vtu"
    with pytest.raises(FileNotFoundError) as raised:
        domain.write_file(path, unstructured())
    assert raised.value.filename == str(path)


def test_series_of_each_kind_continues_restarts_and_refuses_another_kind(tmp_path):
    for make, ext in ((rectilinear, "vtr"), (structured, "vts"), (unstructured, "vtu"),
                      (cloud, "vtp")):
        pvd = tmp_path / ("%s.pvd" % ext)
        series = domain.TimeSeries(pvd)
        for t in (0.0, 0.5, 1.0):
            series.write(t, make(field_data={"t": np.array([t])}))
        again = domain.TimeSeries(pvd)
        again.write(0.5, make(field_data={"t": np.array([7.0])}))
        assert again.steps == [(0.0, "%s_000000.%s" % (ext, ext)),
                               (0.5, "%s_000001.%s" % (ext, ext))]
        step = read_kind(tmp_path / again.steps[1][1])
        assert step.GetFieldData().GetArray("t").GetValue(0) == 7.0
        other = cloud() if ext != "vtp" else unstructured()
        with pytest.raises(ValueError):
            again.write(2.0, other)
        assert len(again.steps) == 2


def test_write_file_takes_image_data_as_write_image_file_does(tmp_path):
    data = domain.ImageData(COUNTS, point_data={"p": indexed(1, "float64")})
    domain.write_file(tmp_path / "a.vti", data, encoding="base64")
    domain.write_image_file(tmp_path / "b.vti", data, encoding="base64")
    assert (tmp_path / "a.vti").read_bytes() == (tmp_path / "b.vti").read_bytes()
    with pytest.raises(TypeError) as raised:
        domain.write_file(tmp_path / "c.vti", {"p": 1})
    assert "ImageData, RectilinearData" in str(raised.value)


@pytest.mark.parametrize("encoding", ("zlib", "lz4", "lzma"))
def test_compression_level_reaches_the_compressor(tmp_path, encoding):
    if not AVAILABLE[encoding]:
        pytest.skip("%s is not built in this library" % encoding)
    # Values that compress, and differently hard at each level.
    p = np.asfortranarray(np.sin(np.arange(60000) * 0.01).round(3).reshape(60, 50, 20))
    data = domain.ImageData(p.shape, point_data={"p": p})
    fast = domain.write_data(data, encoding=encoding, compression_level=1)
    small = domain.write_data(data, encoding=encoding, compression_level=9)
    assert len(small) < len(fast)
    for level in (1, 9):
        domain.write_image_file(tmp_path / ("%d.vti" % level), data, encoding=encoding,
                                compression_level=level)
        assert np.array_equal(values(read(tmp_path / ("%d.vti" % level)), "p"), p.ravel(order="F"))
    with pytest.raises(ValueError) as raised:
        domain.write_data(data, encoding=encoding, compression_level=10)
    assert "compression level 10" in str(raised.value)


# Each writer that releases the GIL, over data big enough that its write
# lasts long after the GIL is let go of, made before the write (NumPy lets
# go of the GIL while it fills a large array) and not copied by it.
def _big_image():
    return domain.ImageData((100, 100, 100), point_data={"p": np.ones((100, 100, 100), order="F")})


def _big_cloud():
    return domain.PointCloudData(np.ones((300000, 3)))


GIL_WRITERS = {
    "write_file_image": (_big_image, lambda folder, data: domain.write_file(
        folder / "g.vti", data, encoding="ascii")),
    "write_file_cloud": (_big_cloud, lambda folder, data: domain.write_file(
        folder / "g.vtp", data, encoding="ascii")),
    "write_data_image": (_big_image, lambda folder, data: domain.write_data(data,
                                                                          encoding="ascii")),
    "time_series_cloud": (_big_cloud, lambda folder, data: domain.TimeSeries(
        folder / "s.pvd", encoding="ascii").write(0.0, data)),
}


@pytest.mark.parametrize("writer", sorted(GIL_WRITERS))
def test_gil_is_released_while_writing(tmp_path, writer):
    """Another thread counts while the write runs. With the switch interval
    set far past the test's length, Python never takes the GIL from the
    writing thread: the counting thread runs only where the writer lets go
    of it, so with the GIL held through the write the count cannot move
    between the writer's two looks at it. A write that lets go of it lets
    the counter run for its whole length; a count that did not move in
    one try (the counter not yet scheduled) is tried again."""
    make, write = GIL_WRITERS[writer]
    data = make()
    assert data.copied == []
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        for attempt in range(5):
            count = [0]
            seen = {}
            started, done = threading.Event(), threading.Event()

            def writing():
                seen["before"] = count[0]
                started.set()
                write(tmp_path, data)
                seen["after"] = count[0]
                done.set()

            thread = threading.Thread(target=writing)
            thread.start()
            started.wait()
            while not done.is_set():
                count[0] += 1
                time.sleep(0.0005)
            thread.join()
            if seen["after"] > seen["before"]:
                return
    finally:
        sys.setswitchinterval(interval)
    pytest.fail("the count did not move while %s wrote, in 5 tries: the GIL was held" % writer)


def test_help_shows_the_kinds_keyword_arguments_and_docstrings():
    for function, words in (
            (domain.RectilinearData, ("x", "y", "z", "offset", "point_data", "strictly increasing",
                                      "copied")),
            (domain.StructuredData, ("points", "counts", "offset", "cell_data", ".vts")),
            (domain.UnstructuredData, ("points", "connectivity", "offsets", "types", "CSR")),
            (domain.PointCloudData, ("points", "point_data", "field_data", "vertex")),
            (domain.write_file, ("path", "data", "encoding", "compression_level", "lz4")),
            (domain.write_data, ("data", "compression_level")),
            (domain.NotSupportedError, ("ValueError", "not built"))):
        text = pydoc.render_doc(function, renderer=pydoc.plaintext)
        for word in words:
            assert word in text, "help(%s) does not show %s" % (function.__name__, word)
