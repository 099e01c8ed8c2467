#include <domain/c_mpi.h>

#include <new>
#include <string>
#include <variant>

#include <domain/mpi_output.h>

#include "bindings/c_status.h"

using namespace domain;

struct domain_parallel_series {
    ParallelTimeSeries series;
    WriteOptions options;
    std::filesystem::path pvd;
};

extern "C" {

int domain_write_parallel_image_file(MPI_Comm comm, const char* pvti,
                                     const domain_image_data* block,
                                     const domain_write_options* options) {
    if (!pvti || !block)
        return detail::keepBadArgument("domain_write_parallel_image_file: a null path or block");
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(pvti);
        return detail::keepWriteFailure(writeParallelImageFile(comm, path, block->data, o),
                                        block->data, o, path);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

int domain_write_parallel_image_file_f(MPI_Fint comm, const char* pvti,
                                       const domain_image_data* block,
                                       const domain_write_options* options) {
    return domain_write_parallel_image_file(MPI_Comm_f2c(comm), pvti, block, options);
}

int domain_write_shared_image_file(MPI_Comm comm, const char* file,
                                   const domain_image_data* block,
                                   const domain_write_options* options) {
    if (!file || !block)
        return detail::keepBadArgument("domain_write_shared_image_file: a null path or block");
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(file);
        return detail::keepWriteFailure(writeSharedImageFile(comm, path, block->data, o),
                                        block->data, o, path);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

int domain_write_shared_image_file_f(MPI_Fint comm, const char* file,
                                     const domain_image_data* block,
                                     const domain_write_options* options) {
    return domain_write_shared_image_file(MPI_Comm_f2c(comm), file, block, options);
}

domain_parallel_series* domain_parallel_series_new(MPI_Comm comm, const char* pvd,
                                                   const domain_write_options* options,
                                                   int layout) {
    if (!pvd || (layout != DOMAIN_LAYOUT_PIECES && layout != DOMAIN_LAYOUT_ONE_FILE)) {
        detail::keepBadArgument("domain_parallel_series_new: a null path or an unknown layout");
        return nullptr;
    }
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(pvd);
        const ParallelLayout l =
            layout == DOMAIN_LAYOUT_ONE_FILE ? ParallelLayout::oneFile : ParallelLayout::pieces;
        domain_parallel_series* s =
            new domain_parallel_series{ParallelTimeSeries(comm, path, o, l), o, path};
        detail::keepFailure(std::error_code(), std::string());
        return s;
    } catch (const std::bad_alloc&) {
        detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
        return nullptr;
    }
}

domain_parallel_series* domain_parallel_series_new_f(MPI_Fint comm, const char* pvd,
                                                     const domain_write_options* options,
                                                     int layout) {
    return domain_parallel_series_new(MPI_Comm_f2c(comm), pvd, options, layout);
}

int domain_parallel_series_write(domain_parallel_series* series, double time,
                                 const domain_image_data* block) {
    if (!series || !block)
        return detail::keepBadArgument("domain_parallel_series_write: a null series or block");
    return detail::keepWriteFailure(series->series.write(time, block->data), block->data,
                                    series->options, series->pvd);
}

int domain_write_parallel_file(MPI_Comm comm, const char* index, const domain_grid_data* block,
                               const domain_write_options* options) {
    if (!index || !block)
        return detail::keepBadArgument("domain_write_parallel_file: a null path or block");
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(index);
        const std::error_code e = std::visit(
            [&](const auto& b) { return writeParallelFile(comm, path, b, o); }, block->data);
        return detail::keepWriteFailure(e, *block, o, path);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

int domain_write_parallel_file_f(MPI_Fint comm, const char* index, const domain_grid_data* block,
                                 const domain_write_options* options) {
    return domain_write_parallel_file(MPI_Comm_f2c(comm), index, block, options);
}

int domain_write_shared_file(MPI_Comm comm, const char* file, const domain_grid_data* block,
                             const domain_write_options* options) {
    if (!file || !block)
        return detail::keepBadArgument("domain_write_shared_file: a null path or block");
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(file);
        const std::error_code e = std::visit(
            [&](const auto& b) { return writeSharedFile(comm, path, b, o); }, block->data);
        return detail::keepWriteFailure(e, *block, o, path);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

int domain_write_shared_file_f(MPI_Fint comm, const char* file, const domain_grid_data* block,
                               const domain_write_options* options) {
    return domain_write_shared_file(MPI_Comm_f2c(comm), file, block, options);
}

int domain_parallel_series_write_grid(domain_parallel_series* series, double time,
                                      const domain_grid_data* block) {
    if (!series || !block)
        return detail::keepBadArgument("domain_parallel_series_write_grid: a null series or block");
    const std::error_code e =
        std::visit([&](const auto& b) { return series->series.write(time, b); }, block->data);
    return detail::keepWriteFailure(e, *block, series->options, series->pvd);
}

void domain_parallel_series_free(domain_parallel_series* series) { delete series; }

}  // extern "C"
