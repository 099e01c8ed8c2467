// The Python module `domain`: the image-data writer over NumPy arrays, the
// series, and where built with MPI the parallel writers over an mpi4py
// communicator. Arrays are indexed [i, j, k] (x first), a component axis
// last; each is viewed where its memory already holds the file's order and
// copied once into it otherwise.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <domain/image_data.h>
#ifdef DOMAIN_PYTHON_MPI
#include <domain/mpi_output.h>
#endif

#include "bindings/c_status.h"
#include "format/encoding_names.h"

namespace py = pybind11;
using namespace domain;

namespace {

enum class Centring { point, cell, field };

const char* nameOf(Centring c) {
    switch (c) {
        case Centring::point: return "point";
        case Centring::cell: return "cell";
        case Centring::field: return "field";
    }
    return "";
}

// The arrays of one centring as the caller gave them: names and NumPy arrays
// (or what NumPy makes one of), in order.
using Arrays = std::vector<std::pair<std::string, py::array>>;

// The grid and the arrays as the caller gave them; their values are read at
// each write, so that a simulation may change them in place between steps.
struct PyImageData {
    ImageGrid grid;
    Arrays point;
    Arrays cell;
    Arrays field;
};

// The tuples of each centring along each axis.
Vec3i cellsOf(const Vec3i& counts) {
    Vec3i c;
    for (int a = 0; a < 3; ++a) c[a] = counts[a] > 1 ? counts[a] - 1 : counts[a] < 1 ? 0 : 1;
    return c;
}

std::string shapeText(const py::array& a) {
    std::ostringstream s;
    s << "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) s << (d ? ", " : "") << a.shape(d);
    s << (a.ndim() == 1 ? ",)" : ")");
    return s.str();
}

// The array's value type as the library's, or a TypeError.
void checkType(const std::string& what, const py::array& a) {
    const char kind = a.dtype().kind();
    const py::ssize_t size = a.dtype().itemsize();
    const bool known = (kind == 'f' && (size == 4 || size == 8)) ||
                       ((kind == 'i' || kind == 'u') &&
                        (size == 1 || size == 2 || size == 4 || size == 8));
    if (!known)
        throw py::type_error(what + ": values of dtype " + std::string(py::str(a.dtype())) +
                             ", not one the library writes (float32, float64, or a signed or "
                             "unsigned integer of 8, 16, 32 or 64 bits)");
}

// Where an array's tuples lie: along the grid's three axes (a 3-D or 4-D
// array) or flat (1-D or 2-D), and its component count.
struct Shape {
    bool onAxes;
    int components;
};

// The shape of an array of that centring for the grid, or a ValueError.
Shape shapeOf(const std::string& what, const py::array& a, Centring centring, const Vec3i& counts) {
    if (centring == Centring::field) {
        if (a.ndim() == 1) return {false, 1};
        if (a.ndim() == 2) return {false, static_cast<int>(a.shape(1))};
        throw py::value_error(what + ": shape " + shapeText(a) +
                              ", not (n,) or (n, components)");
    }
    const Vec3i n = centring == Centring::point ? counts : cellsOf(counts);
    const long long tuples = static_cast<long long>(n[0] < 0 ? 0 : n[0]) * (n[1] < 0 ? 0 : n[1]) *
                             (n[2] < 0 ? 0 : n[2]);
    const bool axes = a.ndim() >= 3 && a.shape(0) == n[0] && a.shape(1) == n[1] &&
                      a.shape(2) == n[2];
    if (a.ndim() == 3 && axes) return {true, 1};
    if (a.ndim() == 4 && axes) return {true, static_cast<int>(a.shape(3))};
    if (a.ndim() == 1 && a.shape(0) == tuples) return {false, 1};
    if (a.ndim() == 2 && a.shape(0) == tuples) return {false, static_cast<int>(a.shape(1))};
    std::ostringstream s;
    s << what << ": shape " << shapeText(a) << ", not the grid's " << n[0] << " x " << n[1]
      << " x " << n[2] << (centring == Centring::point ? " nodes" : " cells") << ": ("
      << n[0] << ", " << n[1] << ", " << n[2] << "), (" << n[0] << ", " << n[1] << ", " << n[2]
      << ", components), (" << tuples << ",) or (" << tuples << ", components)";
    throw py::value_error(s.str());
}

// Whether an array's axes step through memory as the given element strides
// do (axes of one element step anywhere).
bool strided(const py::array& a, const std::vector<py::ssize_t>& steps) {
    const py::ssize_t item = a.dtype().itemsize();
    for (std::size_t d = 0; d < steps.size(); ++d)
        if (a.shape(static_cast<py::ssize_t>(d)) > 1 &&
            a.strides(static_cast<py::ssize_t>(d)) != steps[d] * item)
            return false;
    return reinterpret_cast<std::uintptr_t>(a.data()) % static_cast<std::uintptr_t>(item) == 0;
}

template <typename Use>
void withType(const py::array& a, Use&& use) {
    const char kind = a.dtype().kind();
    switch (a.dtype().itemsize()) {
        case 1: kind == 'i' ? use(std::int8_t{}) : use(std::uint8_t{}); break;
        case 2: kind == 'i' ? use(std::int16_t{}) : use(std::uint16_t{}); break;
        case 4:
            kind == 'f' ? use(float{}) : kind == 'i' ? use(std::int32_t{}) : use(std::uint32_t{});
            break;
        default:
            kind == 'f' ? use(double{}) : kind == 'i' ? use(std::int64_t{}) : use(std::uint64_t{});
            break;
    }
}

// One array made ready to write: the DataArray, and the array it views (the
// caller's own or a copy) kept alive while it is written.
struct Ready {
    std::vector<DataArray> arrays;
    std::vector<py::array> held;
};

// Checks one array (TypeError, ValueError) and, with `ready`, adds its view;
// returns whether it is copied.
bool prepare(const std::string& name, py::array a, Centring centring, const Vec3i& counts,
             Ready* ready) {
    const std::string what = std::string(nameOf(centring)) + " array `" + name + "`";
    checkType(what, a);
    const Shape shape = shapeOf(what, a, centring, counts);
    bool copied = false;
    // Values in another byte order than the machine's: copied into its own.
    if (!a.dtype().attr("isnative").cast<bool>()) {
        a = py::array(a.attr("astype")(a.dtype().attr("newbyteorder")("=")));
        copied = true;
    }
    const std::size_t tuples =
        shape.components > 0 ? static_cast<std::size_t>(a.size()) / shape.components : 0;
    const py::ssize_t c = shape.components;
    std::vector<py::ssize_t> interleaved;
    std::vector<py::ssize_t> apart;
    if (shape.onAxes) {
        const py::ssize_t nx = a.shape(0), ny = a.shape(1);
        interleaved = {c, c * nx, c * nx * ny};
        apart = {1, nx, nx * ny};
        if (a.ndim() == 4) interleaved.push_back(1);
    } else {
        interleaved = {c};
        apart = {1};
        if (a.ndim() == 2) interleaved.push_back(1);
    }
    if (!strided(a, interleaved)) {
        const bool separate = c > 1 && a.ndim() == static_cast<py::ssize_t>(apart.size()) + 1 &&
                              strided(a, apart);
        if (separate) {
            if (!ready) return copied;
            withType(a, [&](auto t) {
                using T = decltype(t);
                std::vector<const T*> parts;
                const char* base = static_cast<const char*>(a.data());
                for (py::ssize_t q = 0; q < c; ++q)
                    parts.push_back(reinterpret_cast<const T*>(base + q * a.strides(a.ndim() - 1)));
                ready->arrays.push_back(DataArray(name, std::move(parts), tuples));
            });
            ready->held.push_back(a);
            return copied;
        }
        if (!ready) return true;
        // Copied once into the file's order: x fastest, the components of a
        // tuple together.
        py::module_ np = py::module_::import("numpy");
        py::object t = a;
        if (shape.onAxes) t = a.ndim() == 4 ? a.attr("transpose")(2, 1, 0, 3) : a.attr("transpose")(2, 1, 0);
        a = py::array(np.attr("ascontiguousarray")(t));
        copied = true;
    }
    if (!ready) return copied;
    withType(a, [&](auto t) {
        using T = decltype(t);
        ready->arrays.push_back(DataArray(name, static_cast<const T*>(a.data()), tuples,
                                          shape.components));
    });
    ready->held.push_back(a);
    return copied;
}

// The arrays of a mapping (name to array, in its order) or of a sequence of
// (name, array) pairs, each made a NumPy array without copying where it is
// one already.
Arrays arraysOf(const py::object& given, Centring centring) {
    Arrays out;
    if (given.is_none()) return out;
    py::object items = py::isinstance<py::dict>(given) || py::hasattr(given, "items")
                           ? given.attr("items")()
                           : given;
    for (py::handle item : items) {
        py::tuple pair = py::reinterpret_borrow<py::object>(item).cast<py::tuple>();
        if (pair.size() != 2)
            throw py::type_error(std::string(nameOf(centring)) +
                                 "_data: give a dict of name to array or (name, array) pairs");
        const std::string name = pair[0].cast<std::string>();
        py::object value = pair[1];
        py::array a = py::isinstance<py::array>(value)
                          ? value.cast<py::array>()
                          : py::array(py::module_::import("numpy").attr("asarray")(value));
        out.emplace_back(name, a);
    }
    return out;
}

Vec3i vec3i(const std::array<int, 3>& v) { return Vec3i(v[0], v[1], v[2]); }
Vec3d vec3d(const std::array<double, 3>& v) { return Vec3d(v[0], v[1], v[2]); }

PyImageData makeData(const std::array<int, 3>& counts, const std::array<double, 3>& origin,
                     const std::array<double, 3>& spacing, const std::array<int, 3>& offset,
                     const py::object& point, const py::object& cell, const py::object& field) {
    PyImageData d{ImageGrid{vec3i(counts), vec3d(origin), vec3d(spacing), vec3i(offset)},
                  arraysOf(point, Centring::point), arraysOf(cell, Centring::cell),
                  arraysOf(field, Centring::field)};
    for (auto& [name, a] : d.point) prepare(name, a, Centring::point, d.grid.counts, nullptr);
    for (auto& [name, a] : d.cell) prepare(name, a, Centring::cell, d.grid.counts, nullptr);
    for (auto& [name, a] : d.field) prepare(name, a, Centring::field, d.grid.counts, nullptr);
    return d;
}

// The library's ImageData over the caller's arrays (views, or copies where
// their memory is not in the file's order), built with the GIL held.
struct Prepared {
    ImageData data;
    std::vector<py::array> held;
};

std::unique_ptr<Prepared> prepareData(const PyImageData& d) {
    auto p = std::make_unique<Prepared>();
    p->data.grid = d.grid;
    const std::pair<const Arrays*, Centring> parts[] = {
        {&d.point, Centring::point}, {&d.cell, Centring::cell}, {&d.field, Centring::field}};
    for (const auto& [arrays, centring] : parts) {
        Ready ready;
        for (const auto& [name, a] : *arrays) prepare(name, a, centring, d.grid.counts, &ready);
        std::vector<DataArray>& to = centring == Centring::point ? p->data.pointData
                                     : centring == Centring::cell ? p->data.cellData
                                                                  : p->data.fieldData;
        to = std::move(ready.arrays);
        for (auto& h : ready.held) p->held.push_back(std::move(h));
    }
    return p;
}

WriteOptions optionsOf(const std::string& encoding, int threads, bool durable) {
    WriteOptions o;
    if (!detail::encodingNamed(encoding, o.encoding)) {
        std::string known;
        for (const auto& [name, e] : detail::encodingNames)
            known += (known.empty() ? "" : ", ") + std::string(name);
        throw py::value_error("unknown encoding '" + encoding + "': one of " + known);
    }
    o.threads = threads;
    o.durable = durable;
    return o;
}

// Raises what a failed write gives: ValueError with the refusal's sentence,
// MemoryError, or OSError with the system's number, message and the path.
void raiseFor(const std::error_code& e, const ImageData& data, const WriteOptions& options,
              const std::filesystem::path& path) {
    if (!e) return;
    if (e == std::errc::not_enough_memory) throw std::bad_alloc();
    const int status = detail::statusOf(e);
    if (status == DOMAIN_REFUSED || status == DOMAIN_NOT_SUPPORTED)
        throw py::value_error(detail::sentenceOf(e, data, options, path));
    py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
        e.value(), e.message(), path.u8string());
    // OSError makes the subclass of the number (FileNotFoundError, ...).
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

std::filesystem::path pathOf(const py::object& p) {
    return std::filesystem::u8path(py::str(py::module_::import("os").attr("fspath")(p)).cast<std::string>());
}

void writeImageFilePy(const py::object& path, const PyImageData& d, const std::string& encoding,
                      int threads, bool durable) {
    const WriteOptions o = optionsOf(encoding, threads, durable);
    const std::filesystem::path file = pathOf(path);
    std::unique_ptr<Prepared> p = prepareData(d);
    std::error_code e;
    {
        py::gil_scoped_release unlocked;
        e = writeImageFile(file, p->data, o);
    }
    raiseFor(e, p->data, o, file);
}

py::bytes writeImageDataPy(const PyImageData& d, const std::string& encoding, int threads) {
    const WriteOptions o = optionsOf(encoding, threads, false);
    std::unique_ptr<Prepared> p = prepareData(d);
    std::ostringstream out;
    std::error_code e;
    {
        py::gil_scoped_release unlocked;
        e = writeImageData(out, p->data, o);
    }
    raiseFor(e, p->data, o, "the bytes");
    return py::bytes(out.str());
}

struct PyTimeSeries {
    PyTimeSeries(const std::filesystem::path& pvd, WriteOptions options)
        : pvd(pvd), options(options), series(std::make_unique<TimeSeries>(pvd, options)) {}

    void write(double time, const PyImageData& d) {
        std::unique_ptr<Prepared> p = prepareData(d);
        std::error_code e;
        {
            py::gil_scoped_release unlocked;
            e = series->write(time, p->data);
        }
        raiseFor(e, p->data, options, pvd);
    }

    std::filesystem::path pvd;
    WriteOptions options;
    std::unique_ptr<TimeSeries> series;
};

#ifdef DOMAIN_PYTHON_MPI
// The MPI_Comm of an mpi4py communicator (or of anything with py2f()).
MPI_Comm commOf(const py::object& comm) {
    if (!py::hasattr(comm, "py2f"))
        throw py::type_error("comm: an mpi4py communicator (mpi4py.MPI.Comm), not " +
                             std::string(py::str(py::type::of(comm))));
    return MPI_Comm_f2c(comm.attr("py2f")().cast<MPI_Fint>());
}

template <typename Write>
void writeParallel(const py::object& comm, const py::object& path, const PyImageData& d,
                   const WriteOptions& o, Write&& write) {
    const MPI_Comm c = commOf(comm);
    const std::filesystem::path file = pathOf(path);
    std::unique_ptr<Prepared> p = prepareData(d);
    std::error_code e;
    {
        py::gil_scoped_release unlocked;
        e = write(c, file, p->data, o);
    }
    raiseFor(e, p->data, o, file);
}

struct PyParallelSeries {
    PyParallelSeries(MPI_Comm comm, const std::filesystem::path& pvd, WriteOptions options,
                     ParallelLayout layout)
        : pvd(pvd), options(options) {
        py::gil_scoped_release unlocked;
        series = std::make_unique<ParallelTimeSeries>(comm, pvd, options, layout);
    }

    void write(double time, const PyImageData& d) {
        if (!series) throw py::value_error("the series `" + pvd.u8string() + "` is closed");
        std::unique_ptr<Prepared> p = prepareData(d);
        std::error_code e;
        {
            py::gil_scoped_release unlocked;
            e = series->write(time, p->data);
        }
        raiseFor(e, p->data, options, pvd);
    }

    void close() {
        py::gil_scoped_release unlocked;
        series.reset();
    }

    std::filesystem::path pvd;
    WriteOptions options;
    std::unique_ptr<ParallelTimeSeries> series;
};
#endif

const char* const moduleDoc = R"(Writes simulation data as VTK XML image data that ParaView opens.

A grid of nodes and its NumPy arrays (ImageData) is written as one file
(write_image_file), as a time series of files listed in a ParaView
collection (.pvd) that a restart continues (TimeSeries), and, with MPI, as
one data set from every rank's block, in pieces or as one file
(write_parallel_image_file, write_shared_image_file, ParallelTimeSeries).

Arrays are indexed [i, j, k], x first, with a component axis last:
(nx, ny, nz) or (nx, ny, nz, components) for point data, the cell counts
for cell data; a flat (n,) or (n, components) array is taken in the file's
order (x fastest). An array whose memory already holds the file's order is
written without a copy: a Fortran-ordered (order='F') 3-D array, a 4-D
array whose components are each Fortran-ordered (order='F'), or a 4-D array
made as (nz, ny, nx, c) in C order and transposed to [i, j, k, c]. Any
other order (a C-ordered 3-D array, NumPy's default) is copied once, at
each write, into the file's order. Values: float32, float64 and the 8- to
64-bit integers.

Refusals raise ValueError with the library's sentence (the array and the
rule), arrays that cannot be written TypeError or ValueError before any
file is touched, and file failures OSError with the path. The GIL is
released while a file is written.)";

}  // namespace

PYBIND11_MODULE(domain, m) {
    m.doc() = moduleDoc;
    py::class_<PyImageData>(m, "ImageData", R"(A grid of nodes and its arrays.

counts: the nodes along x, y and z; origin: the position of the whole
grid's node (0, 0, 0); spacing: between nodes along each axis; offset: the
index of this block's first node in the whole grid (for a rank's block).
point_data, cell_data, field_data: dicts of name to array (or sequences of
(name, array) pairs), written in their order. Each array is checked here
and read at every write, so the same ImageData can be written again after
its arrays change in place.)")
        .def(py::init(&makeData), py::arg("counts"), py::arg("origin") = std::array<double, 3>{0, 0, 0},
             py::arg("spacing") = std::array<double, 3>{1, 1, 1},
             py::arg("offset") = std::array<int, 3>{0, 0, 0}, py::kw_only(),
             py::arg("point_data") = py::none(), py::arg("cell_data") = py::none(),
             py::arg("field_data") = py::none())
        .def_property_readonly("counts", [](const PyImageData& d) {
            return std::array<int, 3>{d.grid.counts[0], d.grid.counts[1], d.grid.counts[2]};
        })
        .def_property_readonly("offset", [](const PyImageData& d) {
            return std::array<int, 3>{d.grid.offset[0], d.grid.offset[1], d.grid.offset[2]};
        })
        .def_property_readonly("copied", [](const PyImageData& d) {
            std::vector<std::string> names;
            const std::pair<const Arrays*, Centring> parts[] = {
                {&d.point, Centring::point}, {&d.cell, Centring::cell}, {&d.field, Centring::field}};
            for (const auto& [arrays, centring] : parts)
                for (const auto& [name, a] : *arrays)
                    if (prepare(name, a, centring, d.grid.counts, nullptr))
                        names.push_back(std::string(nameOf(centring)) + ":" + name);
            return names;
        }, R"(The arrays that each write copies into the file's order, as
'point:NAME', 'cell:NAME' or 'field:NAME'; the others are written from the
caller's memory as they are.)");

    m.def("write_image_file", &writeImageFilePy, py::arg("path"), py::arg("data"), py::kw_only(),
          py::arg("encoding") = "raw", py::arg("threads") = 1, py::arg("durable") = false,
          R"(Writes data to path as one VTK image-data file (.vti), replaced whole.

encoding: 'ascii', 'base64', 'raw' or 'zlib', each exact; threads: that
format and compress (0: one per hardware thread); durable: the file flushed
to the disk before its rename.)");
    m.def("write_image_data", &writeImageDataPy, py::arg("data"), py::kw_only(),
          py::arg("encoding") = "raw", py::arg("threads") = 1,
          "Returns the bytes of data's VTK image-data file.");

    py::class_<PyTimeSeries>(m, "TimeSeries", R"(A series of image-data files and the .pvd that lists them.

Step n is written as <stem>_<n>.vti beside the .pvd. An existing .pvd is
continued; a write at a time not later than the last step's is a restart,
which drops the steps at or after that time.)")
        .def(py::init([](const py::object& pvd, const std::string& encoding, int threads,
                         bool durable) {
                 return std::make_unique<PyTimeSeries>(pathOf(pvd),
                                                       optionsOf(encoding, threads, durable));
             }),
             py::arg("pvd"), py::kw_only(), py::arg("encoding") = "raw", py::arg("threads") = 1,
             py::arg("durable") = false)
        .def("write", &PyTimeSeries::write, py::arg("time"), py::arg("data"),
             "Writes one step at `time`, its time also in the file as the field data TimeValue.")
        .def_property_readonly("steps", [](const PyTimeSeries& s) {
            std::vector<std::pair<double, std::string>> out;
            for (const auto& step : s.series->steps()) out.emplace_back(step.time, step.file);
            return out;
        }, "The listed steps: (time, file name beside the .pvd).")
        .def("__enter__", [](PyTimeSeries& s) -> PyTimeSeries& { return s; },
             py::return_value_policy::reference)
        .def("__exit__", [](PyTimeSeries&, py::args) {});

    py::list encodings;
    for (const auto& [name, e] : detail::encodingNames) encodings.append(std::string(name));
    m.attr("ENCODINGS") = py::tuple(encodings);
    m.attr("zlib_available") = zlibAvailable();

#ifdef DOMAIN_PYTHON_MPI
    m.attr("mpi_available") = true;
    m.def("write_parallel_image_file",
          [](const py::object& comm, const py::object& path, const PyImageData& d,
             const std::string& encoding, int threads, bool durable) {
              writeParallel(comm, path, d, optionsOf(encoding, threads, durable),
                            [](MPI_Comm c, const std::filesystem::path& f, const ImageData& b,
                               const WriteOptions& o) { return writeParallelImageFile(c, f, b, o); });
          },
          py::arg("comm"), py::arg("path"), py::arg("data"), py::kw_only(),
          py::arg("encoding") = "raw", py::arg("threads") = 1, py::arg("durable") = false,
          R"(Writes each rank's block (data, its offset in the whole grid) as one
parallel data set: the index `path` (.pvti) and a piece per rank with nodes.
Collective over comm (an mpi4py communicator); raises the same on every rank.)");
    m.def("write_shared_image_file",
          [](const py::object& comm, const py::object& path, const PyImageData& d,
             const std::string& encoding, int threads, bool durable) {
              writeParallel(comm, path, d, optionsOf(encoding, threads, durable),
                            [](MPI_Comm c, const std::filesystem::path& f, const ImageData& b,
                               const WriteOptions& o) { return writeSharedImageFile(c, f, b, o); });
          },
          py::arg("comm"), py::arg("path"), py::arg("data"), py::kw_only(),
          py::arg("encoding") = "raw", py::arg("threads") = 1, py::arg("durable") = false,
          R"(Writes each rank's block as one image-data file of the whole grid,
every rank at once through MPI-IO, a piece per rank, in any encoding.
Collective over comm.)");
    py::class_<PyParallelSeries>(m, "ParallelTimeSeries", R"(A series of parallel data sets and the .pvd that lists them.

layout 'pieces': step n is <stem>_<n>.pvti and its pieces; 'one_file': the
one file <stem>_<n>.vti. Made, written and closed collectively over comm
(an mpi4py communicator); close it (or use it in a with block) before MPI
is finalized.)")
        .def(py::init([](const py::object& comm, const py::object& pvd, const std::string& layout,
                         const std::string& encoding, int threads, bool durable) {
                 ParallelLayout l;
                 if (layout == "pieces")
                     l = ParallelLayout::pieces;
                 else if (layout == "one_file")
                     l = ParallelLayout::oneFile;
                 else
                     throw py::value_error("unknown layout '" + layout + "': 'pieces' or 'one_file'");
                 return std::make_unique<PyParallelSeries>(commOf(comm), pathOf(pvd),
                                                           optionsOf(encoding, threads, durable), l);
             }),
             py::arg("comm"), py::arg("pvd"), py::kw_only(), py::arg("layout") = "pieces",
             py::arg("encoding") = "raw", py::arg("threads") = 1, py::arg("durable") = false)
        .def("write", &PyParallelSeries::write, py::arg("time"), py::arg("data"),
             "Writes one step, collective over comm, each rank its own block.")
        .def("close", &PyParallelSeries::close, "Ends the series, collective over comm.")
        .def("__enter__", [](PyParallelSeries& s) -> PyParallelSeries& { return s; },
             py::return_value_policy::reference)
        .def("__exit__", [](PyParallelSeries& s, py::args) { s.close(); });
#else
    m.attr("mpi_available") = false;
#endif
}
