#ifndef DOMAIN_COLLECTION_H
#define DOMAIN_COLLECTION_H

// The ParaView collection (.pvd) of a time series, read and written for the
// serial series (steps <stem>_<n>.vti) and the parallel one (<stem>_<n>.pvti);
// not installed, and visible outside a shared core (DOMAIN_API) for the
// parallel one in domain::mpi.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <domain/export.h>
#include <domain/image_data.h>

namespace domain::detail {

using Step = TimeSeries::Step;

// n in decimal, zero-padded to at least 6 digits.
DOMAIN_API std::string paddedNumber(std::uint64_t n);

// Step n's file name beside the .pvd: <stem>_<n><extension>.
DOMAIN_API std::string stepFileName(const std::string& stem, std::uint64_t n, std::string_view extension);

// Reads the steps that a .pvd lists, and the number of the next step's file
// <stem>_<n><extension> (past every listed file of that form). The .pvd may
// be this code's or another tool's: VTK's collection format, its attributes
// in any order, either quote, any white space, comments, group="" and
// part="0". No file at the name: no steps and no error. A stem that XML
// cannot hold, something other than a regular file at the name, or a file
// that cannot be read gives that reason; one that is not such a collection,
// or lists what a series cannot continue (steps not later each than the one
// before, parts or groups, a file twice, one outside the .pvd's folder or
// not of the extension), std::errc::invalid_argument, and `why`, where
// given, says what and on which line. No steps on any failure.
DOMAIN_API std::error_code openCollection(const std::filesystem::path& pvd, std::string_view extension,
                               std::vector<Step>& steps, std::uint64_t& next,
                               std::string* why = nullptr);

// Replaces the .pvd whole with one listing the steps, each with its time
// exactly and its file.
DOMAIN_API std::error_code writeCollection(const std::filesystem::path& pvd, const std::vector<Step>& steps);

// The number of the step after the listed steps: past every listed file of
// the form <stem>_<n><extension>, 0 where none is.
DOMAIN_API std::uint64_t nextStepNumber(const std::vector<Step>& steps, const std::string& stem,
                             std::string_view extension);

}  // namespace domain::detail

#endif
