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

#include "files/replace_file.h"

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

// As openCollection, and the stamp of the .pvd it read (exists false where
// there was none); a .pvd replaced while it was read gives
// std::errc::device_or_resource_busy.
DOMAIN_API std::error_code openCollection(const std::filesystem::path& pvd,
                                          std::string_view extension, std::vector<Step>& steps,
                                          std::uint64_t& next, FileStamp& stamp,
                                          std::string* why = nullptr);

// Replaces the .pvd whole with one listing the steps, each with its time
// exactly and its file, replaced as `options` say (replaceFile). Where
// options.committed is set and the new .pvd stands at the name, it gets its
// stamp, also when only the folder's flush failed (the reason returned).
DOMAIN_API std::error_code writeCollection(const std::filesystem::path& pvd,
                                           const std::vector<Step>& steps,
                                           const ReplaceOptions& options = {});

// The text of a series' .pvd as the series last read or wrote it, one line
// per listed step, and that file's stamp: a step adds its own line instead of
// formatting every listed one again, so that writing the .pvd costs a copy of
// its bytes.
class DOMAIN_API CollectionText {
public:
    // The lines of these steps, formatted.
    void assign(const std::vector<Step>& steps);
    // Adds the line of a step after the others.
    void add(const Step& step);
    // Keeps the first `count` lines.
    void keep(std::size_t count);
    // Replaces the .pvd whole with the first `count` lines: the bytes of
    // writeCollection for those steps.
    std::error_code write(const std::filesystem::path& pvd, std::size_t count,
                          const ReplaceOptions& options) const;

    FileStamp stamp;

private:
    std::string lines;
    // Where each line ends in `lines`.
    std::vector<std::size_t> ends;
};

// One pass over the .pvd's folder that removes a series' own leftovers: the
// temporaries of dead runs under the .pvd's name and its step files' names
// (the rules of sweepFolder), and the step files <stem>_<n><extension>
// numbered `next` or later, which the .pvd does not list (a run killed in
// its restart's removals, or after a step's file and before the .pvd).
DOMAIN_API void sweepSeriesFolder(const std::filesystem::path& pvd, std::string_view extension,
                                  std::uint64_t next);

// Whether `file`, as a .pvd lists it, is one that a series of this stem
// numbers itself: <stem>_<n><extension> beside the .pvd, n as stepFileName
// writes it. A restart removes only such files of its dropped steps.
DOMAIN_API bool isOwnStepFile(std::string_view file, std::string_view stem,
                              std::string_view extension);

// The number of the step after the listed steps: past every listed file of
// the form <stem>_<n><extension>, 0 where none is; UINT64_MAX (a number no
// step takes) past a file numbered UINT64_MAX.
DOMAIN_API std::uint64_t nextStepNumber(const std::vector<Step>& steps, const std::string& stem,
                             std::string_view extension);

}  // namespace domain::detail

#endif
