#ifndef DOMAIN_IMAGE_DATA_DETAIL_H
#define DOMAIN_IMAGE_DATA_DETAIL_H

// What writing a caller's image data whole adds to the layout: the checks
// of its arrays, its time and its file; not installed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include <domain/encoding.h>
#include <domain/export.h>
#include <domain/image_data.h>

#include "files/replace_file.h"

namespace domain::detail {

// The data with the time as its last field data array, TimeValue (one
// Float64, a view of `time`), as VTK's readers take a file's time.
DOMAIN_API ImageData withTimeValue(const ImageData& data, const double& time);

// checkLayout for the data's arrays (visible to domain::mpi, DOMAIN_API);
// `block` as checkLayout's.
DOMAIN_API std::error_code checkImageData(const ImageData& data, Encoding encoding,
                               std::string* why = nullptr, bool block = false);

// The options' own checks, before the data's: the thread count and the
// compression level (visible to domain::mpi, DOMAIN_API).
DOMAIN_API std::error_code checkOptions(const WriteOptions& options, std::string* why = nullptr);

// writeImageFile, its replacement's leftovers of dead runs looked for or left
// to the caller (a series, which sweeps its folder once).
DOMAIN_API std::error_code writeImageFile(const std::filesystem::path& file,
                                          const ImageData& data, const WriteOptions& options,
                                          detail::Leftovers leftovers,
                                          std::string* why = nullptr);

// Replaces `file` whole with what `write` puts on its stream, the data's
// checks done: the procedure every kind's file shares. A failure `write`
// returns keeps the new file from being committed; *why, where given, says
// which step failed and names the file. `reserve` is ReplaceOptions'.
DOMAIN_API std::error_code replaceWithWritten(
    const std::filesystem::path& file, const WriteOptions& options, Leftovers leftovers,
    const std::function<std::error_code(std::ostream&)>& write, std::string* why,
    std::uint64_t reserve = 0);

// The sentence for a series' .pvd that cannot be continued or written: not
// a collection (steps ending in `extension`), changed by another writer, a
// step number that would wrap, or the system's reason reading it.
DOMAIN_API std::string collectionFailure(const std::filesystem::path& pvd,
                                         std::string_view extension, std::error_code e);

}  // namespace domain::detail

#endif
