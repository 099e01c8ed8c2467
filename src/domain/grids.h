#ifndef DOMAIN_GRIDS_H
#define DOMAIN_GRIDS_H

#include <filesystem>
#include <ostream>
#include <system_error>
#include <vector>

#include <domain/export.h>
#include <domain/image_data.h>
#include <domain/vec3.h>

namespace domain {

// A grid whose nodes are the products of three lists of coordinates: x, y
// and z, each float32 or float64, one component, finite and strictly
// increasing (a block gives its own nodes'); offset is the block's first
// node in the whole grid, as ImageGrid::offset.
struct RectilinearGrid {
    DataArray x;
    DataArray y;
    DataArray z;
    Vec3i offset{0, 0, 0};
};

// A box of counts nodes lying anywhere: points holds counts.x * counts.y *
// counts.z of them, x fastest, 3 components, float32 or float64, finite.
struct StructuredGrid {
    Vec3i counts;
    DataArray points;
    Vec3i offset{0, 0, 0};
};

// Cells of any of VTK's linear and quadratic types over points (3
// components, float32 or float64, finite). connectivity (int32 or int64)
// holds every cell's point indices in turn, each in [0, points); offsets
// (int32 or int64) either one per cell, the end of its points in
// connectivity as VTK's files hold them, or one more than the cells,
// starting at 0 (the row starts of compressed sparse rows); types (uint8)
// one VTK cell type per cell: vertex 1, poly-vertex 2, line 3, poly-line 4,
// triangle 5, triangle strip 6, polygon 7, pixel 8, quad 9, tetra 10,
// voxel 11, hexahedron 12, wedge 13, pyramid 14, quadratic edge 21,
// triangle 22, quad 23, tetra 24, hexahedron 25, wedge 26, pyramid 27. The
// fixed-size types have their point counts; poly-vertex at least 1,
// poly-line 2, triangle strip and polygon 3 points. VTK's other types
// (polyhedra, Lagrange and Bézier cells among them) are refused with
// WriteError::cellTypeNotSupported, equal to std::errc::not_supported.
struct UnstructuredGrid {
    DataArray points;
    DataArray connectivity;
    DataArray offsets;
    DataArray types;
};

// Particles: points as StructuredGrid's, written as VTK poly data, one
// vertex per point (the vertices are made while writing, never stored).
struct PointCloud {
    DataArray points;
};

// Each kind with its arrays as ImageData has them: point data one tuple per
// node, cell data one per cell, field data of any tuple count. The grid's
// own arrays are written under the names VTK gives them (x_coordinates,
// Points, connectivity, offsets, types), whatever their DataArray's names.
struct RectilinearData {
    RectilinearGrid grid;
    std::vector<DataArray> pointData;
    std::vector<DataArray> cellData;
    std::vector<DataArray> fieldData{};
};
struct StructuredData {
    StructuredGrid grid;
    std::vector<DataArray> pointData;
    std::vector<DataArray> cellData;
    std::vector<DataArray> fieldData{};
};
struct UnstructuredData {
    UnstructuredGrid grid;
    std::vector<DataArray> pointData;
    std::vector<DataArray> cellData;
    std::vector<DataArray> fieldData{};
};
struct PointCloudData {
    PointCloud grid;
    std::vector<DataArray> pointData;
    std::vector<DataArray> fieldData{};
};

// Writes the data as VTK XML of its kind (RectilinearGrid, StructuredGrid,
// UnstructuredGrid, PolyData; ImageData as writeImageData), exact in every
// encoding and refused as writeImageData refuses, not one byte written.
// Besides its reasons, the grid's own arrays are refused, with a sentence
// that names the array and the rule (refusalOf): coordinates that are not
// one component of float32 or float64, finite and strictly increasing
// (WriteError::coordinates); points that are not 3 components of float32 or
// float64, finite, or for a structured grid not one per node (points);
// connectivity not one component of int32 or int64 or an index outside the
// points (connectivity); offsets not one component of int32 or int64, not
// one per cell nor one more starting at 0, decreasing, or not ending at the
// connectivity's end (offsets); types not one component of uint8, a number
// that is no VTK cell type or a cell with points too few or too many for
// its type (cellType), each equal to std::errc::invalid_argument; a VTK
// cell type not written (cellTypeNotSupported, std::errc::not_supported).
DOMAIN_API std::error_code writeData(std::ostream& out, const ImageData& data,
                                     const WriteOptions& options = {});
DOMAIN_API std::error_code writeData(std::ostream& out, const RectilinearData& data,
                                     const WriteOptions& options = {});
DOMAIN_API std::error_code writeData(std::ostream& out, const StructuredData& data,
                                     const WriteOptions& options = {});
DOMAIN_API std::error_code writeData(std::ostream& out, const UnstructuredData& data,
                                     const WriteOptions& options = {});
DOMAIN_API std::error_code writeData(std::ostream& out, const PointCloudData& data,
                                     const WriteOptions& options = {});

// Writes the data into `file`, replaced whole as writeImageFile does; by
// VTK's custom the file ends in .vti, .vtr, .vts, .vtu or .vtp by kind (the
// name is not checked).
DOMAIN_API std::error_code writeFile(const std::filesystem::path& file, const ImageData& data,
                                     const WriteOptions& options = {});
DOMAIN_API std::error_code writeFile(const std::filesystem::path& file,
                                     const RectilinearData& data, const WriteOptions& options = {});
DOMAIN_API std::error_code writeFile(const std::filesystem::path& file,
                                     const StructuredData& data, const WriteOptions& options = {});
DOMAIN_API std::error_code writeFile(const std::filesystem::path& file,
                                     const UnstructuredData& data, const WriteOptions& options = {});
DOMAIN_API std::error_code writeFile(const std::filesystem::path& file,
                                     const PointCloudData& data, const WriteOptions& options = {});

// Why writeData and writeFile would refuse the data with these options.
DOMAIN_API Refusal refusalOf(const RectilinearData& data, const WriteOptions& options = {});
DOMAIN_API Refusal refusalOf(const StructuredData& data, const WriteOptions& options = {});
DOMAIN_API Refusal refusalOf(const UnstructuredData& data, const WriteOptions& options = {});
DOMAIN_API Refusal refusalOf(const PointCloudData& data, const WriteOptions& options = {});

}  // namespace domain

#endif
