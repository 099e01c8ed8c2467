#ifndef DOMAIN_BINDINGS_C_STATUS_H
#define DOMAIN_BINDINGS_C_STATUS_H

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include <domain/c.h>
#include <domain/export.h>
#include <domain/grids.h>
#include <domain/image_data.h>

// What a domain_image_data handle holds.
struct domain_image_data {
    domain::ImageData data;
};

// What a domain_grid_data handle holds: one of the other kinds.
struct domain_grid_data {
    std::variant<domain::RectilinearData, domain::StructuredData, domain::UnstructuredData,
                 domain::PointCloudData>
        data;
};

namespace domain::detail {

// The path of a C string of UTF-8, as the writers take it.
DOMAIN_API std::filesystem::path pathOf(const char* text);

// The sentence for a failed write of `data` with `options` to `path`: the
// refusal's own (naming the array and the rule) where refusalOf finds the
// same reason, else the path and the code's message. Memory that runs out
// while it is said throws std::bad_alloc.
DOMAIN_API std::string sentenceOf(const std::error_code& e, const ImageData& data,
                                  const WriteOptions& options, const std::filesystem::path& path);
DOMAIN_API std::string sentenceOf(const std::error_code& e, const RectilinearData& data,
                                  const WriteOptions& options, const std::filesystem::path& path);
DOMAIN_API std::string sentenceOf(const std::error_code& e, const StructuredData& data,
                                  const WriteOptions& options, const std::filesystem::path& path);
DOMAIN_API std::string sentenceOf(const std::error_code& e, const UnstructuredData& data,
                                  const WriteOptions& options, const std::filesystem::path& path);
DOMAIN_API std::string sentenceOf(const std::error_code& e, const PointCloudData& data,
                                  const WriteOptions& options, const std::filesystem::path& path);

// The C interface's status for a code (DOMAIN_OK for none).
DOMAIN_API int statusOf(const std::error_code& e);

// Keeps this thread's last failure for domain_last_error and returns its
// status; no code clears it.
DOMAIN_API int keepFailure(const std::error_code& e, std::string sentence) noexcept;

// keepFailure of the sentence that sentenceOf says, or of memory that ran
// out while it was said.
DOMAIN_API int keepWriteFailure(const std::error_code& e, const ImageData& data,
                                const WriteOptions& options,
                                const std::filesystem::path& path) noexcept;
DOMAIN_API int keepWriteFailure(const std::error_code& e, const domain_grid_data& data,
                                const WriteOptions& options,
                                const std::filesystem::path& path) noexcept;

// A null handle or an argument that is none of the C interface's values.
DOMAIN_API int keepBadArgument(const char* what) noexcept;

// The options a C caller passes (null: the defaults); an encoding that is
// none of the C interface's becomes one that the writers refuse, with
// their sentence.
DOMAIN_API WriteOptions optionsOf(const domain_write_options* options) noexcept;

}  // namespace domain::detail

#endif
