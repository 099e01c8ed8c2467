#ifndef DOMAIN_GRIDS_DETAIL_H
#define DOMAIN_GRIDS_DETAIL_H

// What a series and the parallel writers reach of each kind's writer: its
// checks, its file with the leftovers left to the caller, its step files'
// extension; not installed.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <domain/export.h>
#include <domain/grids.h>

#include "files/replace_file.h"
#include "format/image_data_detail.h"
#include "format/layout.h"

namespace domain::detail {

// The data with the time as its last field data array, TimeValue (one
// Float64, a view of `time`); ImageData's is image_data_detail.h's.
template <typename Data>
Data withTimeValue(const Data& data, const double& time) {
    Data timed = data;
    timed.fieldData.emplace_back("TimeValue", &time, 1);
    return timed;
}

// What writeData refuses of the data, its sentence put in `why` if given;
// `block` as checkLayout's (a rank's block, "its block 2 × 3 × 1").
DOMAIN_API std::error_code checkData(const RectilinearData& data, Encoding encoding,
                                     std::string* why = nullptr, bool block = false);
DOMAIN_API std::error_code checkData(const StructuredData& data, Encoding encoding,
                                     std::string* why = nullptr, bool block = false);
DOMAIN_API std::error_code checkData(const UnstructuredData& data, Encoding encoding,
                                     std::string* why = nullptr);
DOMAIN_API std::error_code checkData(const PointCloudData& data, Encoding encoding,
                                     std::string* why = nullptr);
inline std::error_code checkData(const ImageData& data, Encoding encoding,
                                 std::string* why = nullptr) {
    return checkImageData(data, encoding, why);
}

// Calls use(layout) with the data's layout as writeData writes it (row
// starts as ends), for data that checkData has passed (its grid's arrays
// not checked again), and returns what use returns; not_enough_memory,
// use not called, where memory for the lists runs out.
using LayoutUse = std::function<std::error_code(const ImageLayout&)>;
DOMAIN_API std::error_code withDataLayout(const RectilinearData& data, const LayoutUse& use);
DOMAIN_API std::error_code withDataLayout(const StructuredData& data, const LayoutUse& use);
DOMAIN_API std::error_code withDataLayout(const UnstructuredData& data, const LayoutUse& use);
DOMAIN_API std::error_code withDataLayout(const PointCloudData& data, const LayoutUse& use);

// writeFile, its replacement's leftovers of dead runs looked for or left
// to the caller (a series, which sweeps its folder once).
DOMAIN_API std::error_code writeFile(const std::filesystem::path& file, const RectilinearData& data,
                                     const WriteOptions& options, Leftovers leftovers,
                                     std::string* why = nullptr);
DOMAIN_API std::error_code writeFile(const std::filesystem::path& file, const StructuredData& data,
                                     const WriteOptions& options, Leftovers leftovers,
                                     std::string* why = nullptr);
DOMAIN_API std::error_code writeFile(const std::filesystem::path& file,
                                     const UnstructuredData& data, const WriteOptions& options,
                                     Leftovers leftovers, std::string* why = nullptr);
DOMAIN_API std::error_code writeFile(const std::filesystem::path& file, const PointCloudData& data,
                                     const WriteOptions& options, Leftovers leftovers,
                                     std::string* why = nullptr);
inline std::error_code writeFile(const std::filesystem::path& file, const ImageData& data,
                                 const WriteOptions& options, Leftovers leftovers,
                                 std::string* why = nullptr) {
    return writeImageFile(file, data, options, leftovers, why);
}

// The extension of a file of the kind: .vti, .vtr, .vts, .vtu, .vtp.
constexpr std::string_view extensionOf(const ImageData&) { return ".vti"; }
constexpr std::string_view extensionOf(const RectilinearData&) { return ".vtr"; }
constexpr std::string_view extensionOf(const StructuredData&) { return ".vts"; }
constexpr std::string_view extensionOf(const UnstructuredData&) { return ".vtu"; }
constexpr std::string_view extensionOf(const PointCloudData&) { return ".vtp"; }

}  // namespace domain::detail

#endif
