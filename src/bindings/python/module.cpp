// The Python module `domain`: the writers of every kind of grid over NumPy
// arrays, the series, and where built with MPI the parallel writers over an
// mpi4py communicator. Arrays are indexed [i, j, k] (x first), a component
// axis last; each is viewed where its memory already holds the file's order
// and copied once into it otherwise.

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
#include <variant>
#include <vector>

#include <domain/grids.h>
#include <domain/image_data.h>
#ifdef DOMAIN_PYTHON_MPI
#include <domain/mpi_output.h>
#endif

#include "bindings/c_status.h"
#include "format/encoding_names.h"

namespace py = pybind11;
using namespace domain;

namespace {

// Binds the library's writers to Python in two stages. A data set class keeps the caller's NumPy
// arrays with the shapes they must fit, and its constructor checks them through prepare without
// building anything. At a write, writeAny runs prepare again to build the library's data over the
// arrays' memory, releases the GIL, calls the writer and turns its error code into a Python
// exception in raiseFor. The views point into NumPy memory, so the arrays held beside them must
// live until the writer has returned. Work that touches Python objects belongs before the GIL is
// released or after it is taken back.
enum class Centring { point, cell, field };

// These words reach Python callers: they open the sentences of refused arrays and form the
// prefixes in the `copied` property, such as 'point:'. Changing one changes both.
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

// The tuples of each centring along each axis.
Vec3i cellsOf(const Vec3i& counts) {
    Vec3i c;
    // An axis of n nodes has n - 1 cells, but a single layer of nodes still counts as one, so that
    // a flat grid keeps its cells. Counts below 1 give 0. Nodes (5, 1, 0) give cells (4, 1, 0).
    for (int a = 0; a < 3; ++a) c[a] = counts[a] > 1 ? counts[a] - 1 : counts[a] < 1 ? 0 : 1;
    return c;
}

// Writes the shape as Python prints a tuple, so a message reads like the caller's own `a.shape`:
// (5,) keeps its comma, (2, 3) has none at the end, and an array of no dimensions gives ().
std::string shapeText(const py::array& a) {
    std::ostringstream s;
    s << "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) s << (d ? ", " : "") << a.shape(d);
    s << (a.ndim() == 1 ? ",)" : ")");
    return s.str();
}

// The array's value type as the library's, or a TypeError.
void checkType(const std::string& what, const py::array& a) {
    // The kind is NumPy's letter for the family of types: f for floats, i for signed and u for
    // unsigned integers. The size then decides within the family.
    const char kind = a.dtype().kind();
    const py::ssize_t size = a.dtype().itemsize();
    const bool known = (kind == 'f' && (size == 4 || size == 8)) ||
                       ((kind == 'i' || kind == 'u') &&
                        (size == 1 || size == 2 || size == 4 || size == 8));
    // Booleans, complex numbers, strings and 16-bit floats end here. The later steps lean on this
    // check: withType takes whatever is not 1, 2 or 4 bytes wide as 8 bytes, and strided divides
    // by the item size. Byte order is not looked at, since prepare converts it.
    if (!known)
        throw py::type_error(what + ": values of dtype " + std::string(py::str(a.dtype())) +
                             ", not one the library writes (float32, float64, or a signed or "
                             "unsigned integer of 8, 16, 32 or 64 bits)");
}

// Where an array's tuples lie: along the grid's three axes (a 3-D or 4-D
// array) or flat (1-D or 2-D), and its component count.
struct Shape {
    // True where the first three axes are the grid's x, y and z. False for the flat form, even
    // when the array belongs to a grid with three axes.
    bool onAxes;
    // The length of the last axis in the 2-D and 4-D forms, and 1 where there is no component
    // axis. It can be 0 for an array such as (n, 0).
    int components;
};

// What an array's shape must fit: the grid's nodes or cells along three
// axes (onAxes, `counts` of them, `cells` naming which), or any tuple count
// in a flat form (the tuple count then checked by the library).
struct Expect {
    // Chooses which of shapeOf's two sets of rules applies; without it `counts` is not read.
    bool onAxes;
    // Tuples along x, y and z, already turned from nodes into cells where cells are meant.
    Vec3i counts;
    // Affects only the wording of the refusal, not which shapes are accepted.
    bool cells;
};

// Used for field data and for the arrays that have no i, j, k indexing. The zeros are placeholders
// that shapeOf does not read.
Expect flat() { return {false, Vec3i(0, 0, 0), false}; }

// The shape of an array, or a ValueError.
Shape shapeOf(const std::string& what, const py::array& a, const Expect& expect) {
    // Without axes to compare against, only the number of dimensions is checked here; how many
    // tuples there are stays open.
    if (!expect.onAxes) {
        if (a.ndim() == 1) return {false, 1};
        if (a.ndim() == 2) return {false, static_cast<int>(a.shape(1))};
        throw py::value_error(what + ": shape " + shapeText(a) +
                              ", not (n,) or (n, components)");
    }
    const Vec3i n = expect.counts;
    // Negative counts are taken as 0, so that two of them cannot multiply into a positive total.
    // The first factor is widened before multiplying because int would overflow: 2000 x 2000 x
    // 2000 nodes are 8,000,000,000 tuples.
    const long long tuples = static_cast<long long>(n[0] < 0 ? 0 : n[0]) * (n[1] < 0 ? 0 : n[1]) *
                             (n[2] < 0 ? 0 : n[2]);
    // The test of the dimension count has to come first, as asking pybind11 for the length of an
    // axis that the array lacks raises an error of its own.
    const bool axes = a.ndim() >= 3 && a.shape(0) == n[0] && a.shape(1) == n[1] &&
                      a.shape(2) == n[2];
    // For a grid of 4 x 3 x 2, (4, 3, 2) is one component on axes, (4, 3, 2, 3) three components
    // on axes, (24,) one component flat and (24, 3) three components flat. A flat array must match
    // the total of 24, as its axes say nothing about i, j and k.
    if (a.ndim() == 3 && axes) return {true, 1};
    if (a.ndim() == 4 && axes) return {true, static_cast<int>(a.shape(3))};
    if (a.ndim() == 1 && a.shape(0) == tuples) return {false, 1};
    if (a.ndim() == 2 && a.shape(0) == tuples) return {false, static_cast<int>(a.shape(1))};
    std::ostringstream s;
    s << what << ": shape " << shapeText(a) << ", not the grid's " << n[0] << " x " << n[1]
      << " x " << n[2] << (expect.cells ? " cells" : " nodes") << ": ("
      << n[0] << ", " << n[1] << ", " << n[2] << "), (" << n[0] << ", " << n[1] << ", " << n[2]
      << ", components), (" << tuples << ",) or (" << tuples << ", components)";
    throw py::value_error(s.str());
}

// Whether an array's axes step through memory as the given element strides
// do (axes of one element step anywhere).
bool strided(const py::array& a, const std::vector<py::ssize_t>& steps) {
    // NumPy's strides count bytes while `steps` counts elements, so each step is scaled by the
    // item size before the two are compared. `steps` may be shorter than the array's dimensions,
    // and the axes past its end are then left unchecked; prepare uses this for component axes. It
    // must not be longer.
    const py::ssize_t item = a.dtype().itemsize();
    for (std::size_t d = 0; d < steps.size(); ++d)
        if (a.shape(static_cast<py::ssize_t>(d)) > 1 &&
            a.strides(static_cast<py::ssize_t>(d)) != steps[d] * item)
            return false;
    // The values are read through typed pointers, so the first one must lie at a multiple of its
    // size. An array that starts elsewhere, as a field inside packed records can, fails here and
    // takes the copying path.
    return reinterpret_cast<std::uintptr_t>(a.data()) % static_cast<std::uintptr_t>(item) == 0;
}

// Calls `use` with a zero of the C++ type that matches the array. The value means nothing; a
// generic lambda takes its type with decltype and instantiates the right code. checkType must have
// accepted the array first, since the branches only tell apart the kinds and sizes that it lets
// through.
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
    // The view to hand to the library. One call of prepare that does not throw adds one entry here
    // and one to `held`.
    std::vector<DataArray> arrays;
    // Owns a reference to the memory behind `arrays`. Where prepare made a copy, this is what
    // keeps that copy from being freed when prepare returns.
    std::vector<py::array> held;
};

// Checks one array (TypeError, ValueError) and, with `ready`, adds its view;
// returns whether it is copied.
bool prepare(const std::string& what, const std::string& name, py::array a,
             const Expect& expect, Ready* ready) {
    // The type is checked before the shape, and both before any work on memory, so that the code
    // below deals with known value types and a shape that fits.
    checkType(what, a);
    const Shape shape = shapeOf(what, a, expect);
    bool copied = false;
    // Values in another byte order than the machine's: copied into its own.
    if (!a.dtype().attr("isnative").cast<bool>()) {
        // astype keeps the memory layout as near to the source's as it can by default, so the
        // converted array may still pass the stride tests below and need no second copy. The shape
        // stays the same, which keeps `shape` valid. This conversion also runs when the call only
        // checks.
        a = py::array(a.attr("astype")(a.dtype().attr("newbyteorder")("=")));
        copied = true;
    }
    // The size counts single values, so it is divided by the components: (4, 3, 2, 3) holds 72
    // values and 24 tuples. An array with 0 components gets 0 tuples instead of a division by
    // zero.
    const std::size_t tuples =
        shape.components > 0 ? static_cast<std::size_t>(a.size()) / shape.components : 0;
    const py::ssize_t c = shape.components;
    // Steps, in elements, of an array whose components lie together in each tuple, which is the
    // file's own order.
    std::vector<py::ssize_t> interleaved;
    // Steps along the grid's axes for an array that stores one whole component after another. The
    // component axis has no entry, as its step may be anything.
    std::vector<py::ssize_t> apart;
    if (shape.onAxes) {
        const py::ssize_t nx = a.shape(0), ny = a.shape(1);
        // With x fastest, one step in y passes nx tuples and one in z passes nx * ny. For 4 x 3 x
        // 2 with 3 components, `interleaved` becomes {3, 12, 36, 1} and `apart` {1, 4, 12}. With
        // one component and no component axis both are {1, 4, 12}, which is Fortran order.
        interleaved = {c, c * nx, c * nx * ny};
        apart = {1, nx, nx * ny};
        if (a.ndim() == 4) interleaved.push_back(1);
    } else {
        // The flat form has a single axis of tuples. An (n, 3) array in C order steps by 3
        // elements from tuple to tuple and by 1 within a tuple.
        interleaved = {c};
        apart = {1};
        if (a.ndim() == 2) interleaved.push_back(1);
    }
    if (!strided(a, interleaved)) {
        // An array that is not interleaved gets a second chance without copying if each component
        // by itself is in the file's order. That needs a component axis with more than one entry,
        // and is what a 4-D array made with order='F' looks like.
        const bool separate = c > 1 && a.ndim() == static_cast<py::ssize_t>(apart.size()) + 1 &&
                              strided(a, apart);
        if (separate) {
            // `copied` is returned rather than false because the change of byte order above may
            // already have made a copy.
            if (!ready) return copied;
            withType(a, [&](auto t) {
                using T = decltype(t);
                std::vector<const T*> parts;
                const char* base = static_cast<const char*>(a.data());
                // One pointer per component, found by stepping bytes along the last axis. For
                // float64 of shape (4, 3, 2, 3) in Fortran order that stride is 24 values, so the
                // components start at bytes 0, 192 and 384.
                for (py::ssize_t q = 0; q < c; ++q)
                    parts.push_back(reinterpret_cast<const T*>(base + q * a.strides(a.ndim() - 1)));
                ready->arrays.push_back(DataArray(name, std::move(parts), tuples));
            });
            ready->held.push_back(a);
            return copied;
        }
        // When the caller only asks, the answer is known by now and the copy itself is not made.
        // This keeps constructors and the `copied` property from duplicating large arrays just to
        // reorder them.
        if (!ready) return true;
        // Copied once into the file's order: x fastest, the components of a
        // tuple together.
        py::module_ np = py::module_::import("numpy");
        py::object t = a;
        // Reversing the axes puts x last, and the C order made next runs fastest along the last
        // axis, so x ends up fastest. Components stay behind x and so stay together: (4, 3, 2, 3)
        // turns into (2, 3, 4, 3). From here on the array's own axes are z, y, x, which is why the
        // tuple and component counts were worked out earlier. Flat arrays already list tuples in
        // file order and skip this.
        if (shape.onAxes) t = a.ndim() == 4 ? a.attr("transpose")(2, 1, 0, 3) : a.attr("transpose")(2, 1, 0);
        a = py::array(np.attr("ascontiguousarray")(t));
        copied = true;
    }
    if (!ready) return copied;
    // Reached by arrays that fitted from the start and by those just copied. Either way the values
    // now lie in one run with the components interleaved, so a single pointer with the two counts
    // describes them.
    withType(a, [&](auto t) {
        using T = decltype(t);
        ready->arrays.push_back(DataArray(name, static_cast<const T*>(a.data()), tuples,
                                          shape.components));
    });
    // `a` may by now be the copy made above, with no other owner; without this reference the
    // pointer just stored would dangle once prepare returns.
    ready->held.push_back(a);
    return copied;
}

// The arrays of a mapping (name to array, in its order) or of a sequence of
// (name, array) pairs, each made a NumPy array without copying where it is
// one already.
Arrays arraysOf(const py::object& given, Centring centring) {
    Arrays out;
    // None is the default of the keyword arguments and means no arrays of this centring.
    if (given.is_none()) return out;
    // Anything with an items() method counts as a mapping, not just a dict. Other objects are
    // iterated as they are, which lets a caller pass a list of pairs.
    py::object items = py::isinstance<py::dict>(given) || py::hasattr(given, "items")
                           ? given.attr("items")()
                           : given;
    for (py::handle item : items) {
        // The cast builds a tuple from any sequence, so a pair written as a list is taken too. The
        // length is tested afterwards because a tuple of another length would convert just as
        // well.
        py::tuple pair = py::reinterpret_borrow<py::object>(item).cast<py::tuple>();
        if (pair.size() != 2)
            throw py::type_error(std::string(nameOf(centring)) +
                                 "_data: give a dict of name to array or (name, array) pairs");
        const std::string name = pair[0].cast<std::string>();
        py::object value = pair[1];
        py::array a = py::isinstance<py::array>(value)
                          ? value.cast<py::array>()
                          : py::array(py::module_::import("numpy").attr("asarray")(value));
        // Stores a reference to the array and not its values, so later changes in place show up at
        // the next write. Names are not compared with one another here; repeated ones in a list of
        // pairs are passed on in order.
        out.emplace_back(name, a);
    }
    return out;
}

// pybind11 converts Python sequences of exactly three numbers to and from std::array, but knows
// nothing of the library's vectors. These three helpers bridge the two at the edge of the module.
Vec3i vec3i(const std::array<int, 3>& v) { return Vec3i(v[0], v[1], v[2]); }
Vec3d vec3d(const std::array<double, 3>& v) { return Vec3d(v[0], v[1], v[2]); }
std::array<int, 3> arrayOf(const Vec3i& v) { return {v[0], v[1], v[2]}; }

// The point, cell and field arrays of a data set as the caller gave them,
// with what their shapes must fit.
struct PyArrays {
    Arrays point;
    Arrays cell;
    Arrays field;
};

// A data set without one of the centrings passes None for it and gets an empty list, as the point
// cloud does for cells.
PyArrays arraysGiven(const py::object& point, const py::object& cell, const py::object& field) {
    return {arraysOf(point, Centring::point), arraysOf(cell, Centring::cell),
            arraysOf(field, Centring::field)};
}

// One of the grid's own arrays (coordinates, points, connectivity...) as
// the caller gave it, made a NumPy array without copying where it is one.
struct GridArray {
    // Used in the sentences of refusals and, after 'grid:', in the `copied` property.
    std::string name;
    py::array array;
    Expect expect;
};

// An array comes back as the same object, so the data set follows the caller's later changes to
// it. A list or other sequence is turned into a new array once, and later changes to that list are
// not seen.
py::array asArray(const py::object& value) {
    return py::isinstance<py::array>(value)
               ? value.cast<py::array>()
               : py::array(py::module_::import("numpy").attr("asarray")(value));
}

// The grid and the arrays as the caller gave them; their values are read at
// each write, so that a simulation may change them in place between steps.
struct PyImageData {
    // Origin, spacing, counts and offset describe the whole geometry, so this kind has no arrays
    // of its own and ownOf gives null for it.
    ImageGrid grid;
    PyArrays arrays;
};
struct PyRectilinearData {
    // The positions in this vector matter: countsOf and prepareData read x, y and z as entries 0,
    // 1 and 2.
    std::vector<GridArray> own;   // x, y, z
    Vec3i offset;
    PyArrays arrays;
};
struct PyStructuredData {
    // Kept separately because points may come flat, as (n, 3), and then do not tell how the nodes
    // divide among the axes.
    Vec3i counts;
    std::vector<GridArray> own;   // points
    Vec3i offset;
    PyArrays arrays;
};
struct PyUnstructuredData {
    // prepareData picks these out by position, 0 to 3 in this order, so the constructor must list
    // them the same way.
    std::vector<GridArray> own;   // points, connectivity, offsets, types
    PyArrays arrays;
};
struct PyPointCloudData {
    std::vector<GridArray> own;   // points
    PyArrays arrays;
};

// The nodes along each axis of a rectilinear grid: its coordinates' counts.
Vec3i countsOf(const PyRectilinearData& d) {
    Vec3i n;
    // Each coordinate list contributes its number of values. With 5, 4 and 1 coordinates the grid
    // has 5 x 4 x 1 nodes, and cellsOf makes 4 x 3 x 1 cells of them.
    for (int a = 0; a < 3; ++a) n[a] = static_cast<int>(d.own[a].array.size());
    return n;
}

// What the point and cell arrays of each kind must fit.
std::pair<Expect, Expect> expects(const PyImageData& d) {
    // The first of the pair is for point data and the second for cell data; the overloads for the
    // other kinds keep the same order.
    return {{true, d.grid.counts, false}, {true, cellsOf(d.grid.counts), true}};
}
std::pair<Expect, Expect> expects(const PyRectilinearData& d) {
    return {{true, countsOf(d), false}, {true, cellsOf(countsOf(d)), true}};
}
std::pair<Expect, Expect> expects(const PyStructuredData& d) {
    return {{true, d.counts, false}, {true, cellsOf(d.counts), true}};
}
// Points and cells here have no i, j, k, so just the flat forms are accepted, and the number of
// tuples is not compared with the points or cells at this stage.
std::pair<Expect, Expect> expects(const PyUnstructuredData&) { return {flat(), flat()}; }
std::pair<Expect, Expect> expects(const PyPointCloudData&) { return {flat(), flat()}; }

// For PyImageData this plain function wins over the template below, which would not compile for it
// as it has no `own` member. Null tells eachArray to skip that part.
const std::vector<GridArray>* ownOf(const PyImageData&) { return nullptr; }
template <typename D>
const std::vector<GridArray>* ownOf(const D& d) {
    return &d.own;
}

// The arrays of a data set in turn, each with its sentence's name, its
// prefix for `copied` and what it must fit: the grid's own, then point,
// cell and field data.
template <typename D, typename Use>
void eachArray(const D& d, Use&& use) {
    // The grid's own arrays are visited in the order they are stored, and prepareData depends on
    // that order when it picks them out by index. They carry -1 in place of a centring.
    if (const std::vector<GridArray>* own = ownOf(d))
        for (const GridArray& g : *own) use("array `" + g.name + "`", "grid:", g.name, g.array,
                                            g.expect, -1);
    // Worked out once per pass and not stored, so the expected shapes follow from the grid as it
    // stands at this call.
    const auto [point, cell] = expects(d);
    const std::pair<const Arrays*, Centring> parts[] = {{&d.arrays.point, Centring::point},
                                                        {&d.arrays.cell, Centring::cell},
                                                        {&d.arrays.field, Centring::field}};
    for (const auto& [arrays, centring] : parts)
        for (const auto& [name, a] : *arrays)
            use(std::string(nameOf(centring)) + " array `" + name + "`",
                std::string(nameOf(centring)) + ":", name, a,
                centring == Centring::point  ? point
                : centring == Centring::cell ? cell
                                             : flat(),
                static_cast<int>(centring));
}

// Checks every array of the data (TypeError, ValueError).
template <typename D>
void checkArrays(const D& d) {
    // Passing null makes prepare test type and shape and build no view. The first array that does
    // not fit throws and ends the pass. Constructors call this so that a mistake shows where the
    // data set is made; the same tests run again at each write.
    eachArray(d, [](const std::string& what, const std::string&, const std::string& name,
                    const py::array& a, const Expect& e, int) { prepare(what, name, a, e, nullptr); });
}

// Lists what a write would copy by asking prepare for its decision with nothing to fill in. The
// result depends on memory layout and byte order alone, for example 'grid:x' or 'point:T' for a
// list that holds those two.
template <typename D>
std::vector<std::string> copiedOf(const D& d) {
    std::vector<std::string> names;
    eachArray(d, [&](const std::string& what, const std::string& prefix, const std::string& name,
                     const py::array& a, const Expect& e, int) {
        if (prepare(what, name, a, e, nullptr)) names.push_back(prefix + name);
    });
    return names;
}

// The library's data over the caller's arrays (views, or copies where
// their memory is not in the file's order), built with the GIL held.
using AnyData =
    std::variant<ImageData, RectilinearData, StructuredData, UnstructuredData, PointCloudData>;

struct Prepared {
    std::vector<DataArray> own;
    std::vector<DataArray> point;
    std::vector<DataArray> cell;
    std::vector<DataArray> field;
    // Arrays of all centrings together: their order does not matter, since they are here just to
    // keep memory alive.
    std::vector<py::array> held;
};

// Sorts the views by centring while keeping the caller's order within each list. As prepare adds
// one view per array, entry n of `own` here is entry n of the data set's own arrays.
template <typename D>
Prepared prepareArrays(const D& d) {
    Prepared p;
    eachArray(d, [&](const std::string& what, const std::string&, const std::string& name,
                     const py::array& a, const Expect& e, int centring) {
        Ready ready;
        prepare(what, name, a, e, &ready);
        // A negative number marks one of the grid's own arrays, as eachArray passes it; the others
        // are values of Centring.
        std::vector<DataArray>& to = centring < 0 ? p.own
                                     : centring == static_cast<int>(Centring::point) ? p.point
                                     : centring == static_cast<int>(Centring::cell)  ? p.cell
                                                                                    : p.field;
        for (DataArray& r : ready.arrays) to.push_back(std::move(r));
        for (py::array& h : ready.held) p.held.push_back(std::move(h));
    });
    return p;
}

// The library's data together with the references that keep its memory valid. Releasing `held`
// lowers Python reference counts, so an object of this type must be destroyed with the GIL held.
struct Written {
    AnyData data;
    std::vector<py::array> held;
};

// The overloads differ in how the grid is put together from `own`; all of them hand the held
// arrays on with the views, which must not be separated.
std::unique_ptr<Written> prepareData(const PyImageData& d) {
    Prepared p = prepareArrays(d);
    return std::make_unique<Written>(Written{
        ImageData{d.grid, std::move(p.point), std::move(p.cell), std::move(p.field)},
        std::move(p.held)});
}
std::unique_ptr<Written> prepareData(const PyRectilinearData& d) {
    Prepared p = prepareArrays(d);
    return std::make_unique<Written>(Written{
        RectilinearData{RectilinearGrid{p.own[0], p.own[1], p.own[2], d.offset}, std::move(p.point),
                        std::move(p.cell), std::move(p.field)},
        std::move(p.held)});
}
std::unique_ptr<Written> prepareData(const PyStructuredData& d) {
    Prepared p = prepareArrays(d);
    return std::make_unique<Written>(Written{
        StructuredData{StructuredGrid{d.counts, p.own[0], d.offset}, std::move(p.point),
                       std::move(p.cell), std::move(p.field)},
        std::move(p.held)});
}
std::unique_ptr<Written> prepareData(const PyUnstructuredData& d) {
    Prepared p = prepareArrays(d);
    return std::make_unique<Written>(Written{
        UnstructuredData{UnstructuredGrid{p.own[0], p.own[1], p.own[2], p.own[3]},
                         std::move(p.point), std::move(p.cell), std::move(p.field)},
        std::move(p.held)});
}
std::unique_ptr<Written> prepareData(const PyPointCloudData& d) {
    Prepared p = prepareArrays(d);
    // A cloud has no cell data to fill; its constructor passes None for the cells, so the list
    // dropped here is empty.
    return std::make_unique<Written>(Written{
        PointCloudData{PointCloud{p.own[0]}, std::move(p.point), std::move(p.field)},
        std::move(p.held)});
}

// The data of any kind the module makes, prepared; a TypeError for anything
// else.
std::unique_ptr<Written> prepareAny(const py::handle& data) {
    // isinstance also accepts Python subclasses of the bound classes. The casts give references to
    // the object inside the Python instance, so nothing is copied on the way to prepareData.
    if (py::isinstance<PyImageData>(data)) return prepareData(data.cast<const PyImageData&>());
    if (py::isinstance<PyRectilinearData>(data))
        return prepareData(data.cast<const PyRectilinearData&>());
    if (py::isinstance<PyStructuredData>(data))
        return prepareData(data.cast<const PyStructuredData&>());
    if (py::isinstance<PyUnstructuredData>(data))
        return prepareData(data.cast<const PyUnstructuredData&>());
    if (py::isinstance<PyPointCloudData>(data))
        return prepareData(data.cast<const PyPointCloudData&>());
    throw py::type_error("data: an ImageData, RectilinearData, StructuredData, UnstructuredData "
                         "or PointCloudData, not " + std::string(py::str(py::type::of(data))));
}

WriteOptions optionsOf(const std::string& encoding, int threads, bool durable, int level) {
    WriteOptions o;
    // The lookup fills in the encoding when it knows the name and returns false otherwise. The
    // refusal lists the names from the same table that ENCODINGS is made from, so the two agree.
    if (!detail::encodingNamed(encoding, o.encoding)) {
        std::string known;
        for (const auto& [name, e] : detail::encodingNames)
            known += (known.empty() ? "" : ", ") + std::string(name);
        throw py::value_error("unknown encoding '" + encoding + "': one of " + known);
    }
    // Thread count and compression level are passed on as given; their ranges are not checked at
    // this point.
    o.threads = threads;
    o.durable = durable;
    o.compressionLevel = level;
    return o;
}

// domain.NotSupportedError, a ValueError: what this build or writer does
// not write (a compressor not built, a kind not written in parallel yet).
PyObject* notSupportedError = nullptr;

// Raises what a failed write gives: ValueError (NotSupportedError) with the
// refusal's sentence (`said`, a parallel writer's own, the same on every
// rank, or else the block's), MemoryError, or OSError with the system's
// number, message and the path.
void raiseFor(const std::error_code& e, const AnyData& data, const WriteOptions& options,
              const std::filesystem::path& path, const std::string& said) {
    if (!e) return;
    // pybind11 turns std::bad_alloc into MemoryError. Comparing with a std::errc value matches by
    // meaning, so a system code for the same condition is caught too.
    if (e == std::errc::not_enough_memory) throw std::bad_alloc();
    const int status = detail::statusOf(e);
    if (status == DOMAIN_REFUSED || status == DOMAIN_NOT_SUPPORTED) {
        // A sentence from a parallel writer comes first, since it is the same on all ranks while
        // one worked out here would describe this rank's block. Otherwise the visit selects the
        // sentenceOf overload for the kind of data, which is why the data must still be alive.
        const std::string sentence =
            !said.empty() ? said : std::visit([&](const auto& d) {
                return detail::sentenceOf(e, d, options, path);
            }, data);
        if (status == DOMAIN_REFUSED) throw py::value_error(sentence);
        // The exception type is made at import and has no C++ class, so the error is set through
        // Python's C API and error_already_set carries it out through pybind11.
        PyErr_SetString(notSupportedError, sentence.c_str());
        throw py::error_already_set();
    }
    // The three arguments fill the exception's errno, strerror and filename. The GIL must be held
    // here, as for the rest of this function.
    py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
        e.value(), e.message(), path.u8string());
    // OSError makes the subclass of the number (FileNotFoundError, ...).
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// Accepts text and path objects such as pathlib's. pybind11 hands over a str as UTF-8, and u8path
// reads it as that on each platform, where a plain narrow string would be taken in the system's
// code page on Windows.
std::filesystem::path pathOf(const py::object& p) {
    // A str is taken as it is; anything else through os.fspath.
    if (py::isinstance<py::str>(p)) return std::filesystem::u8path(p.cast<std::string>());
    return std::filesystem::u8path(
        py::str(py::module_::import("os").attr("fspath")(p)).cast<std::string>());
}

// Prepares the data (GIL held), writes it with the GIL released, raises
// what it gives. `write(data, said)` may put its failure's sentence in
// *said.
template <typename Write>
void writeAny(const py::object& data, const WriteOptions& o, const std::filesystem::path& path,
              Write&& write) {
    // Done first because it reads NumPy objects. A wrong type or shape therefore throws before the
    // writer is called. `w` is declared outside the block below so that it outlives the write and
    // is destroyed with the GIL held again.
    std::unique_ptr<Written> w = prepareAny(data);
    std::error_code e;
    std::string said;
    {
        // Nothing inside this block may touch a Python object. Other Python threads run meanwhile,
        // and one that changes a viewed array changes the values being written.
        py::gil_scoped_release unlocked;
        // The visit calls `write` with the concrete kind of data, so one generic lambda per writer
        // covers all five. `said` stays empty unless the writer fills it.
        e = std::visit([&](const auto& d) { return write(d, &said); }, w->data);
    }
    // Runs after the block has ended, and so with the GIL back, which raising an exception needs.
    raiseFor(e, w->data, o, path, said);
}

void writeFilePy(const py::object& path, const py::object& data, const std::string& encoding,
                 int threads, bool durable, int level) {
    // Encoding and path are settled before the data is prepared, so a misspelt encoding is
    // reported without any array being copied.
    const WriteOptions o = optionsOf(encoding, threads, durable, level);
    const std::filesystem::path file = pathOf(path);
    // The second parameter is left unnamed because this writer gives no sentence of its own;
    // raiseFor then asks sentenceOf.
    writeAny(data, o, file, [&](const auto& d, std::string*) { return writeFile(file, d, o); });
}

py::bytes writeDataPy(const py::object& data, const std::string& encoding, int threads, int level) {
    // `durable` is false because there is no file to flush to a disk.
    const WriteOptions o = optionsOf(encoding, threads, false, level);
    std::ostringstream out;
    // The text stands where messages would otherwise name a path.
    writeAny(data, o, "the bytes",
             [&](const auto& d, std::string*) { return writeData(out, d, o); });
    // The whole file is built in memory, copied out of the stream and copied once more into the
    // bytes object, so the peak use is a multiple of the file's size.
    return py::bytes(out.str());
}

struct PyTimeSeries {
    PyTimeSeries(const std::filesystem::path& pvd, WriteOptions options)
        : pvd(pvd), options(options), series(std::make_unique<TimeSeries>(pvd, options)) {}

    void write(double time, const py::object& data) {
        // Errors name the .pvd and not the step's file, as that is the path known here.
        writeAny(data, options, pvd,
                 [&](const auto& d, std::string*) { return series->write(time, d); });
    }

    std::filesystem::path pvd;
    WriteOptions options;
    // Holding the series by pointer makes this type movable at most and not copyable, so the
    // Python object is its single owner.
    std::unique_ptr<TimeSeries> series;
};

#ifdef DOMAIN_PYTHON_MPI
// The MPI_Comm of an mpi4py communicator (or of anything with py2f()).
MPI_Comm commOf(const py::object& comm) {
    // Testing for the method and not for a class lets any communicator object with py2f() through,
    // and the module need not import mpi4py.
    if (!py::hasattr(comm, "py2f"))
        throw py::type_error("comm: an mpi4py communicator (mpi4py.MPI.Comm), not " +
                             std::string(py::str(py::type::of(comm))));
    // The communicator travels as its Fortran integer handle, which avoids depending on mpi4py's C
    // headers. It is the caller's communicator, not a duplicate made here.
    return MPI_Comm_f2c(comm.attr("py2f")().cast<MPI_Fint>());
}

struct PyParallelSeries {
    PyParallelSeries(MPI_Comm comm, const std::filesystem::path& pvd, WriteOptions options,
                     ParallelLayout layout)
        : pvd(pvd), options(options) {
        // The series is made in the body and not in the initialiser list so that the GIL is
        // released first. Making it is collective and may wait for other ranks, and Python threads
        // can go on during that wait. No Python object is used from here on.
        py::gil_scoped_release unlocked;
        series = std::make_unique<ParallelTimeSeries>(comm, pvd, options, layout);
    }

    void write(double time, const py::object& data) {
        // close() leaves the pointer null, and this turns a later write into a ValueError instead
        // of a call through null.
        if (!series) throw py::value_error("the series `" + pvd.u8string() + "` is closed");
        // Passes `said` on, unlike the serial series, so that the writer's common sentence is what
        // each rank raises.
        writeAny(data, options, pvd,
                 [&](const auto& d, std::string* said) { return series->write(time, d, said); });
    }

    void close() {
        py::gil_scoped_release unlocked;
        // Destroying the series is what ends it. A second call finds null and does nothing, so
        // calling close() inside a with block, which calls it again on leaving, is allowed.
        series.reset();
    }

    std::filesystem::path pvd;
    WriteOptions options;
    std::unique_ptr<ParallelTimeSeries> series;
};
#endif

// The data arrays' keyword arguments, and the options', as every class and
// writer takes them.
#define DOMAIN_DATA_ARGS                                                            \
    py::kw_only(), py::arg("point_data") = py::none(), py::arg("cell_data") = py::none(), \
        py::arg("field_data") = py::none()
// pybind11 matches these names to a function's parameters by position, so a function bound with
// this macro must end in encoding, threads, durable and level, in that order. Functions without
// `durable` spell their arguments out.
#define DOMAIN_OPTION_ARGS                                                               \
    py::kw_only(), py::arg("encoding") = "raw", py::arg("threads") = 1,                  \
        py::arg("durable") = false, py::arg("compression_level") = 0

// Starts with a blank line because it is appended to the docstrings of several functions and
// classes.
const char* const optionsDoc = R"(

encoding: one of ENCODINGS ('ascii', 'base64', 'raw', 'zlib', 'lz4',
'lzma'; the compressed ones where zlib_available, lz4_available and
lzma_available), each exact; threads: that format and compress (0: one per
hardware thread); durable: each file flushed to the disk before its rename;
compression_level: how hard zlib, lz4 and lzma compress, 1 the fastest to 9
the smallest, 0 each one's default.)";

// The list of layouts written without a copy describes what prepare decides with its stride tests;
// a change there has to be made here too.
const char* const moduleDoc = R"(Writes simulation data as VTK XML files that ParaView opens.

Five kinds of data set: ImageData (a uniform grid, .vti), RectilinearData
(nodes at the products of three lists of coordinates, .vtr),
StructuredData (a box of nodes lying anywhere, .vts), UnstructuredData
(cells of VTK's types over points, .vtu) and PointCloudData (particles,
.vtp). Each is written as one file (write_file; write_image_file for
images), as a time series of files listed in a ParaView collection (.pvd)
that a restart continues (TimeSeries), and, with MPI, as one data set from
every rank's block, in pieces or as one file (write_parallel_file,
write_shared_file, ParallelTimeSeries).

Arrays are indexed [i, j, k], x first, with a component axis last:
(nx, ny, nz) or (nx, ny, nz, components) for point data of a grid, the
cell counts for cell data; a flat (n,) or (n, components) array is taken in
the file's order (x fastest), and is the only form for the points and cells
of unstructured grids and clouds. An array whose memory already holds the
file's order is written without a copy: a Fortran-ordered (order='F') 3-D
array, a 4-D array whose components are each Fortran-ordered (order='F'),
a 4-D array made as (nz, ny, nx, c) in C order and transposed to
[i, j, k, c], a flat (n,) or C-ordered (n, c) array. Any other order (a
C-ordered 3-D array, NumPy's default) is copied once, at each write, into
the file's order. Values: float32, float64 and the 8- to 64-bit integers.

Refusals raise ValueError with the library's sentence (the array and the
rule), arrays that cannot be written TypeError or ValueError before any
file is touched, and file failures OSError with the path. The GIL is
released while a file is written.)";

// Evaluated each time Python reads the property, so it reflects the arrays as they are laid out at
// that moment.
template <typename D>
std::vector<std::string> copiedProperty(const D& d) {
    return copiedOf(d);
}

const char* const copiedDoc = R"(The arrays that each write copies into the file's order, as
'grid:NAME' (the grid's own: x, points, connectivity...), 'point:NAME',
'cell:NAME' or 'field:NAME'; the others are written from the caller's
memory as they are.)";

}  // namespace

PYBIND11_MODULE(domain, m) {
    m.doc() = moduleDoc;
    // Derives from ValueError, so code that catches ValueError also catches this, while a caller
    // who wants to fall back to another encoding can catch it alone.
    notSupportedError = PyErr_NewExceptionWithDoc(
        "domain.NotSupportedError",
        "A ValueError: what this build or writer does not write (an encoding whose compressor "
        "is not built, a kind the parallel writers do not write yet), with the library's "
        "sentence.",
        PyExc_ValueError, nullptr);
    if (!notSupportedError) throw py::error_already_set();
    // Borrowing adds a reference for the module's attribute and leaves the first one with the
    // global pointer, so the type outlives a script that deletes the attribute.
    m.attr("NotSupportedError") = py::reinterpret_borrow<py::object>(notSupportedError);
    py::class_<PyImageData>(m, "ImageData", R"(A grid of nodes and its arrays.

counts: the nodes along x, y and z; origin: the position of the whole
grid's node (0, 0, 0); spacing: between nodes along each axis; offset: the
index of this block's first node in the whole grid (for a rank's block).
point_data, cell_data, field_data: dicts of name to array (or sequences of
(name, array) pairs), written in their order. Each array is checked here
and read at every write, so the same ImageData can be written again after
its arrays change in place.)")
        .def(py::init([](const std::array<int, 3>& counts, const std::array<double, 3>& origin,
                         const std::array<double, 3>& spacing, const std::array<int, 3>& offset,
                         const py::object& point, const py::object& cell, const py::object& field) {
                 PyImageData d{ImageGrid{vec3i(counts), vec3d(origin), vec3d(spacing), vec3i(offset)},
                               arraysGiven(point, cell, field)};
                 // Checking before returning means that a Python object of this class exists only
                 // with arrays that passed. The node counts have no setter, so they keep matching
                 // those shapes.
                 checkArrays(d);
                 return d;
             }),
             py::arg("counts"), py::arg("origin") = std::array<double, 3>{0, 0, 0},
             py::arg("spacing") = std::array<double, 3>{1, 1, 1},
             py::arg("offset") = std::array<int, 3>{0, 0, 0}, DOMAIN_DATA_ARGS)
        .def_property_readonly("counts", [](const PyImageData& d) { return arrayOf(d.grid.counts); })
        .def_property_readonly("offset", [](const PyImageData& d) { return arrayOf(d.grid.offset); })
        .def_property_readonly("copied", &copiedProperty<PyImageData>, copiedDoc);

    py::class_<PyRectilinearData>(m, "RectilinearData", R"(A rectilinear grid and its arrays.

x, y, z: the nodes' coordinates along each axis (1-D, float32 or float64,
finite and strictly increasing; a rank's block its own nodes'); the grid
has len(x) x len(y) x len(z) nodes. offset: the index of this block's
first node in the whole grid. point_data, cell_data, field_data as
ImageData's, shaped by the node counts. Written as .vtr.)")
        .def(py::init([](const py::object& x, const py::object& y, const py::object& z,
                         const std::array<int, 3>& offset, const py::object& point,
                         const py::object& cell, const py::object& field) {
                 // The three entries must stand in the order x, y, z. The form of the coordinates
                 // is tested here, but whether they increase or are finite is not.
                 PyRectilinearData d{{{"x", asArray(x), flat()}, {"y", asArray(y), flat()},
                                      {"z", asArray(z), flat()}},
                                     vec3i(offset), arraysGiven(point, cell, field)};
                 checkArrays(d);
                 return d;
             }),
             py::arg("x"), py::arg("y"), py::arg("z"),
             py::arg("offset") = std::array<int, 3>{0, 0, 0}, DOMAIN_DATA_ARGS)
        .def_property_readonly("counts", [](const PyRectilinearData& d) { return arrayOf(countsOf(d)); })
        .def_property_readonly("copied", &copiedProperty<PyRectilinearData>, copiedDoc);

    py::class_<PyStructuredData>(m, "StructuredData", R"(A structured (curvilinear) grid and its arrays.

points: the nodes' positions, (nx, ny, nz, 3) indexed [i, j, k] as a point
array is, or flat (n, 3) x fastest with counts given; float32 or float64,
finite. counts: the nodes along each axis (taken from a 4-D points' shape
where not given). offset: the index of this block's first node in the whole
grid. point_data, cell_data, field_data as ImageData's. Written as .vts.)")
        .def(py::init([](const py::object& points, std::optional<std::array<int, 3>> counts,
                         const std::array<int, 3>& offset, const py::object& point,
                         const py::object& cell, const py::object& field) {
                 // Converted once, before the counts are looked at, so that the shape read below
                 // is that of the array which is kept.
                 py::array a = asArray(points);
                 if (!counts) {
                     if (a.ndim() != 4)
                         throw py::value_error("array `points`: shape " + shapeText(a) +
                                               ", not (nx, ny, nz, 3); give counts for flat points");
                     // Points of shape (5, 4, 3, 3) give 5 x 4 x 3 nodes, so cell data must fit 4
                     // x 3 x 2. The last axis holds the coordinates and is not a count.
                     counts = std::array<int, 3>{static_cast<int>(a.shape(0)),
                                                 static_cast<int>(a.shape(1)),
                                                 static_cast<int>(a.shape(2))};
                 }
                 const Vec3i n = vec3i(*counts);
                 // The points are held to the same rule as point data, so with counts (5, 4, 3) a
                 // flat array must have 60 rows. This is also what catches counts that disagree
                 // with a 4-D array.
                 PyStructuredData d{n, {{"points", a, {true, n, false}}}, vec3i(offset),
                                    arraysGiven(point, cell, field)};
                 checkArrays(d);
                 return d;
             }),
             py::arg("points"), py::arg("counts") = py::none(),
             py::arg("offset") = std::array<int, 3>{0, 0, 0}, DOMAIN_DATA_ARGS)
        .def_property_readonly("counts", [](const PyStructuredData& d) { return arrayOf(d.counts); })
        .def_property_readonly("copied", &copiedProperty<PyStructuredData>, copiedDoc);

    py::class_<PyUnstructuredData>(m, "UnstructuredData", R"(An unstructured grid of cells and its arrays.

points: (n, 3), float32 or float64, finite. connectivity: every cell's
point indices in turn (int32 or int64, each in [0, n)). offsets (int32 or
int64): one per cell, the end of its points in connectivity as VTK's files
hold them, or one more than the cells starting at 0 (CSR row starts).
types: one VTK cell type per cell (uint8: 1 vertex, 3 line, 5 triangle,
9 quad, 10 tetra, 12 hexahedron, 13 wedge, 14 pyramid, the quadratic
21-27, and 2, 4, 6, 7 for the variable ones). point_data one tuple per
point, cell_data one per cell, flat ((m,) or (m, components));
field_data any count. Written as .vtu.)")
        .def(py::init([](const py::object& points, const py::object& connectivity,
                         const py::object& offsets, const py::object& types,
                         const py::object& point, const py::object& cell, const py::object& field) {
                 // The order is the one prepareData reads back by index, and it is also the order
                 // in which mistakes are reported.
                 PyUnstructuredData d{{{"points", asArray(points), flat()},
                                       {"connectivity", asArray(connectivity), flat()},
                                       {"offsets", asArray(offsets), flat()},
                                       {"types", asArray(types), flat()}},
                                      arraysGiven(point, cell, field)};
                 checkArrays(d);
                 return d;
             }),
             py::arg("points"), py::arg("connectivity"), py::arg("offsets"), py::arg("types"),
             DOMAIN_DATA_ARGS)
        .def_property_readonly("copied", &copiedProperty<PyUnstructuredData>, copiedDoc);

    py::class_<PyPointCloudData>(m, "PointCloudData", R"(Particles and their arrays.

points: (n, 3), float32 or float64, finite, written as VTK poly data with
one vertex per point (made while writing). point_data one tuple per point,
flat; field_data any count. Written as .vtp.)")
        .def(py::init([](const py::object& points, const py::object& point,
                         const py::object& field) {
                 // The class offers no cell_data argument, and None stands in for it so that the
                 // shared code sees an empty list.
                 PyPointCloudData d{{{"points", asArray(points), flat()}},
                                    arraysGiven(point, py::none(), field)};
                 checkArrays(d);
                 return d;
             }),
             py::arg("points"), py::kw_only(), py::arg("point_data") = py::none(),
             py::arg("field_data") = py::none())
        .def_property_readonly("copied", &copiedProperty<PyPointCloudData>, copiedDoc);

    // The joined docstring is a temporary string; pybind11 copies the text while the call runs, so
    // the pointer need not live longer.
    m.def("write_file", &writeFilePy, py::arg("path"), py::arg("data"), DOMAIN_OPTION_ARGS,
          (std::string(R"(Writes data of any kind to path as one VTK XML file, replaced whole.

By VTK's custom path ends in .vti, .vtr, .vts, .vtu or .vtp by kind.)") + optionsDoc).c_str());
    // Spells out its arguments because nothing is written to disk and `durable` would have no
    // meaning.
    m.def("write_data", &writeDataPy, py::arg("data"), py::kw_only(), py::arg("encoding") = "raw",
          py::arg("threads") = 1, py::arg("compression_level") = 0,
          "Returns the bytes of the VTK XML file of data, of any kind.");
    m.def("write_image_file",
          [](const py::object& path, const PyImageData& d, const std::string& encoding, int threads,
             bool durable, int level) {
              // The typed parameter makes pybind11 refuse other kinds of data with a TypeError
              // before this body runs. The reference policy wraps the object that already exists
              // instead of copying it.
              writeFilePy(path, py::cast(d, py::return_value_policy::reference), encoding, threads,
                          durable, level);
          },
          py::arg("path"), py::arg("data"), DOMAIN_OPTION_ARGS,
          (std::string("Writes data to path as one VTK image-data file (.vti), replaced whole.") +
           optionsDoc).c_str());
    m.def("write_image_data",
          [](const PyImageData& d, const std::string& encoding, int threads, int level) {
              return writeDataPy(py::cast(d, py::return_value_policy::reference), encoding, threads,
                                 level);
          },
          py::arg("data"), py::kw_only(), py::arg("encoding") = "raw", py::arg("threads") = 1,
          py::arg("compression_level") = 0, "Returns the bytes of data's VTK image-data file.");

    py::class_<PyTimeSeries>(m, "TimeSeries", (std::string(R"(A series of files and the .pvd that lists them.

Step n is written as <stem>_<n>.vti (.vtr, .vts, .vtu, .vtp by the data's
kind; a series holds one kind) beside the .pvd. An existing .pvd is
continued; a write at a time not later than the last step's is a restart,
which drops the steps at or after that time.)") + optionsDoc).c_str())
        .def(py::init([](const py::object& pvd, const std::string& encoding, int threads,
                         bool durable, int level) {
                 // Path and options are converted before the series is made, so a wrong encoding
                 // raises without the .pvd being looked at.
                 return std::make_unique<PyTimeSeries>(pathOf(pvd),
                                                       optionsOf(encoding, threads, durable, level));
             }),
             py::arg("pvd"), DOMAIN_OPTION_ARGS)
        .def("write", &PyTimeSeries::write, py::arg("time"), py::arg("data"),
             "Writes one step at `time`, its time also in the file as the field data TimeValue.")
        .def_property_readonly("steps", [](const PyTimeSeries& s) {
            // Builds a new list at each read, so changing it in Python leaves the series as it
            // was.
            std::vector<std::pair<double, std::string>> out;
            for (const auto& step : s.series->steps()) out.emplace_back(step.time, step.file);
            return out;
        }, "The listed steps: (time, file name beside the .pvd).")
        .def("__enter__", [](PyTimeSeries& s) -> PyTimeSeries& { return s; },
             py::return_value_policy::reference)
        .def("__exit__", [](PyTimeSeries&, py::args) {});

    py::list encodings;
    // Lists all the encodings the library has names for, including those whose compressor may be
    // absent from this build; the three flags that follow tell which can be used.
    for (const auto& [name, e] : detail::encodingNames) encodings.append(std::string(name));
    m.attr("ENCODINGS") = py::tuple(encodings);
    m.attr("zlib_available") = zlibAvailable();
    m.attr("lz4_available") = lz4Available();
    m.attr("lzma_available") = lzmaAvailable();

#ifdef DOMAIN_PYTHON_MPI
    m.attr("mpi_available") = true;
    // Shared by the four parallel functions, which differ in the last argument and in the kinds
    // they accept. It captures nothing, so each binding simply keeps its own copy.
    const auto parallel = [](const py::object& comm, const py::object& path, const py::object& data,
                             const std::string& encoding, int threads, bool durable, int level,
                             bool oneFile) {
        const MPI_Comm c = commOf(comm);
        const WriteOptions o = optionsOf(encoding, threads, durable, level);
        const std::filesystem::path file = pathOf(path);
        writeAny(data, o, file, [&](const auto& d, std::string* said) {
            // MPI_INFO_NULL gives MPI-IO no hints. Both writers get `said`, so that a refusal
            // reads the same on the ranks.
            return oneFile ? writeSharedFile(c, file, d, o, MPI_INFO_NULL, said)
                           : writeParallelFile(c, file, d, o, said);
        });
    };
    m.def("write_parallel_file",
          [parallel](const py::object& comm, const py::object& path, const py::object& data,
                     const std::string& encoding, int threads, bool durable, int level) {
              parallel(comm, path, data, encoding, threads, durable, level, false);
          },
          py::arg("comm"), py::arg("path"), py::arg("data"), DOMAIN_OPTION_ARGS,
          (std::string(R"(Writes each rank's block of any kind as one parallel data set: the
index `path` (.pvti, .pvtr, .pvts, .pvtu or .pvtp by kind) and a piece per
rank with nodes or points. Collective over comm (an mpi4py communicator);
raises the same on every rank.)") + optionsDoc).c_str());
    m.def("write_shared_file",
          [parallel](const py::object& comm, const py::object& path, const py::object& data,
                     const std::string& encoding, int threads, bool durable, int level) {
              parallel(comm, path, data, encoding, threads, durable, level, true);
          },
          py::arg("comm"), py::arg("path"), py::arg("data"), DOMAIN_OPTION_ARGS,
          (std::string(R"(Writes each rank's block of any kind as one file of a piece per rank,
every rank at once through MPI-IO, in any encoding. Collective over comm.)") +
           optionsDoc).c_str());
    m.def("write_parallel_image_file",
          [parallel](const py::object& comm, const py::object& path, const PyImageData& d,
                     const std::string& encoding, int threads, bool durable, int level) {
              // Goes through the general path once the parameter's type has limited the data to
              // images.
              parallel(comm, path, py::cast(d, py::return_value_policy::reference), encoding,
                       threads, durable, level, false);
          },
          py::arg("comm"), py::arg("path"), py::arg("data"), DOMAIN_OPTION_ARGS,
          R"(Writes each rank's block (data, its offset in the whole grid) as one
parallel data set: the index `path` (.pvti) and a piece per rank with nodes.
Collective over comm (an mpi4py communicator); raises the same on every rank.)");
    m.def("write_shared_image_file",
          [parallel](const py::object& comm, const py::object& path, const PyImageData& d,
                     const std::string& encoding, int threads, bool durable, int level) {
              parallel(comm, path, py::cast(d, py::return_value_policy::reference), encoding,
                       threads, durable, level, true);
          },
          py::arg("comm"), py::arg("path"), py::arg("data"), DOMAIN_OPTION_ARGS,
          R"(Writes each rank's block as one image-data file of the whole grid,
every rank at once through MPI-IO, a piece per rank, in any encoding.
Collective over comm.)");
    py::class_<PyParallelSeries>(m, "ParallelTimeSeries", R"(A series of parallel data sets and the .pvd that lists them.

layout 'pieces': step n is <stem>_<n>.pvti (.pvtr, .pvts, .pvtu, .pvtp by
kind) and its pieces; 'one_file': the one file <stem>_<n>.vti (.vtr...).
Made, written and closed collectively over comm (an mpi4py communicator);
close it (or use it in a with block) before MPI is finalized.)")
        .def(py::init([](const py::object& comm, const py::object& pvd, const std::string& layout,
                         const std::string& encoding, int threads, bool durable, int level) {
                 ParallelLayout l;
                 // A name that is neither of the two throws before the communicator is used, so
                 // `l` has a value whenever the series is made.
                 if (layout == "pieces")
                     l = ParallelLayout::pieces;
                 else if (layout == "one_file")
                     l = ParallelLayout::oneFile;
                 else
                     throw py::value_error("unknown layout '" + layout + "': 'pieces' or 'one_file'");
                 return std::make_unique<PyParallelSeries>(
                     commOf(comm), pathOf(pvd), optionsOf(encoding, threads, durable, level), l);
             }),
             py::arg("comm"), py::arg("pvd"), py::kw_only(), py::arg("layout") = "pieces",
             py::arg("encoding") = "raw", py::arg("threads") = 1, py::arg("durable") = false,
             py::arg("compression_level") = 0)
        .def("write", &PyParallelSeries::write, py::arg("time"), py::arg("data"),
             "Writes one step, collective over comm, each rank its own block of any kind.")
        .def("close", &PyParallelSeries::close, "Ends the series, collective over comm.")
        .def("__enter__", [](PyParallelSeries& s) -> PyParallelSeries& { return s; },
             py::return_value_policy::reference)
        .def("__exit__", [](PyParallelSeries& s, py::args) { s.close(); });
#else
    // The parallel functions and class are not defined at all in this case, so scripts should test
    // this flag before naming them.
    m.attr("mpi_available") = false;
#endif
}
