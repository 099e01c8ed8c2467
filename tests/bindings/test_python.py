"""The Python module under pytest: arrays in every memory order and type
written right and read back by VTK, what is copied, what is refused before
anything is written, file failures, series that continue and restart, and
the names and docstrings that help() shows.

Run from ctest with the built module on PYTHONPATH.
"""
import os
import pydoc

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


@pytest.mark.parametrize("encoding", domain.ENCODINGS)
def test_every_encoding_read_back_by_vtk(tmp_path, encoding):
    if encoding == "zlib" and not domain.zlib_available:
        pytest.skip("zlib is not built in this library")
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
