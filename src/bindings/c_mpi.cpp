/*
 * Offers the MPI writers as C functions, with an _f twin for Fortran where a communicator is
 * passed. Each rank passes its own block; the writer returns an error code and may fill in a
 * sentence of its own, and keepParallelFailure stores one of the two sentences in the calling
 * thread's record, the one that domain_last_error reads. Options, paths and statuses go through
 * the helpers shared with the serial bindings, so both report failures alike. The series handle
 * keeps its communicator's series, options and path from one step to the next.
 */
#include <domain/c_mpi.h>

#include <new>
#include <string>
#include <variant>

#include <domain/mpi_output.h>

#include "bindings/c_status.h"

using namespace domain;

// No communicator is stored here, as ParallelTimeSeries is given it when built. The options and
// path are there for the sentence of a step that fails.
struct domain_parallel_series {
    ParallelTimeSeries series;
    WriteOptions options;
    std::filesystem::path pvd;
};

namespace {

// keepWriteFailure, with the parallel writer's own sentence where it gave
// one: the same on every rank, naming the ranks and blocks concerned.
template <typename Data>
int keepParallelFailure(const std::error_code& e, std::string& said, const Data& data,
                        const WriteOptions& options, const std::filesystem::path& path) {
    // The writer's sentence is preferred because checking this rank's block again could not find a
    // fault that lies in another rank's block or between two of them. Without one, or when memory
    // ran out, the serial path below builds the sentence from the code.
    if (e && !said.empty() && e != std::errc::not_enough_memory)
        return detail::keepFailure(e, std::move(said));
    // Also the way a success clears the record. Data is either an ImageData or a whole
    // domain_grid_data, and overload resolution picks the matching keepWriteFailure.
    return detail::keepWriteFailure(e, data, options, path);
}

}  // namespace

extern "C" {

int domain_write_parallel_image_file(MPI_Comm comm, const char* pvti,
                                     const domain_image_data* block,
                                     const domain_write_options* options) {
    // This check is made by each rank for itself and tells the others nothing. A rank that passes
    // null returns without joining the write, so all ranks must pass both pointers.
    if (!pvti || !block)
        return detail::keepBadArgument("domain_write_parallel_image_file: a null path or block");
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(pvti);
        // Starts empty, and that is how keepParallelFailure can tell whether the writer gave a
        // sentence.
        std::string said;
        const std::error_code e = writeParallelImageFile(comm, path, block->data, o, &said);
        return keepParallelFailure(e, said, block->data, o, path);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

// Fortran holds a communicator as an integer, which MPI_Comm_f2c turns into the C handle. The rest
// passes through unchanged, so pvti must still end in a null character, which Fortran strings do
// not have by themselves.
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
        std::string said;
        // MPI_INFO_NULL gives MPI no hints about the file; the C interface has no parameter for
        // them.
        const std::error_code e =
            writeSharedImageFile(comm, path, block->data, o, MPI_INFO_NULL, &said);
        return keepParallelFailure(e, said, block->data, o, path);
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
    // An unknown layout is turned away here, so the conditional below can take whatever is not
    // DOMAIN_LAYOUT_ONE_FILE to mean pieces.
    if (!pvd || (layout != DOMAIN_LAYOUT_PIECES && layout != DOMAIN_LAYOUT_ONE_FILE)) {
        detail::keepBadArgument("domain_parallel_series_new: a null path or an unknown layout");
        return nullptr;
    }
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(pvd);
        const ParallelLayout l =
            layout == DOMAIN_LAYOUT_ONE_FILE ? ParallelLayout::oneFile : ParallelLayout::pieces;
        // The handle's own copies of the options and path are the ones the later writes report
        // with, so the caller's may go after this call.
        domain_parallel_series* s =
            new domain_parallel_series{ParallelTimeSeries(comm, path, o, l), o, path};
        // succeeded() is private to the serial bindings' source file. An empty code given to
        // keepFailure has the same effect and clears the record.
        detail::keepFailure(std::error_code(), std::string());
        return s;
    } catch (const std::bad_alloc&) {
        // The status is dropped because the result is a pointer; null tells the caller to look at
        // the record.
        detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
        return nullptr;
    }
}

domain_parallel_series* domain_parallel_series_new_f(MPI_Fint comm, const char* pvd,
                                                     const domain_write_options* options,
                                                     int layout) {
    return domain_parallel_series_new(MPI_Comm_f2c(comm), pvd, options, layout);
}

// Takes no options: those given when the series was made hold for all its steps, and the failure
// is described with the same ones.
int domain_parallel_series_write(domain_parallel_series* series, double time,
                                 const domain_image_data* block) {
    if (!series || !block)
        return detail::keepBadArgument("domain_parallel_series_write: a null series or block");
    try {
        std::string said;
        const std::error_code e = series->series.write(time, block->data, &said);
        return keepParallelFailure(e, said, block->data, series->options, series->pvd);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

int domain_write_parallel_file(MPI_Comm comm, const char* index, const domain_grid_data* block,
                               const domain_write_options* options) {
    if (!index || !block)
        return detail::keepBadArgument("domain_write_parallel_file: a null path or block");
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(index);
        std::string said;
        // The visit finds the block's kind on this rank alone, and the call made depends on it.
        // The lambda takes said by reference, so the sentence survives the visit.
        const std::error_code e = std::visit(
            [&](const auto& b) { return writeParallelFile(comm, path, b, o, &said); }, block->data);
        // Passes the whole handle and not the alternative just visited, since the overload of
        // keepWriteFailure for grids does its own visit.
        return keepParallelFailure(e, said, *block, o, path);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

int domain_write_parallel_file_f(MPI_Fint comm, const char* index, const domain_grid_data* block,
                                 const domain_write_options* options) {
    return domain_write_parallel_file(MPI_Comm_f2c(comm), index, block, options);
}

// Differs from domain_write_parallel_file in the writer called: here the ranks' blocks go into the
// one file named.
int domain_write_shared_file(MPI_Comm comm, const char* file, const domain_grid_data* block,
                             const domain_write_options* options) {
    if (!file || !block)
        return detail::keepBadArgument("domain_write_shared_file: a null path or block");
    const WriteOptions o = detail::optionsOf(options);
    try {
        const std::filesystem::path path = detail::pathOf(file);
        std::string said;
        const std::error_code e = std::visit(
            [&](const auto& b) { return writeSharedFile(comm, path, b, o, MPI_INFO_NULL, &said); },
            block->data);
        return keepParallelFailure(e, said, *block, o, path);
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
    try {
        std::string said;
        // Takes whichever kind the handle holds and adds to the same series as
        // domain_parallel_series_write; time goes along as this rank gave it.
        const std::error_code e = std::visit(
            [&](const auto& b) { return series->series.write(time, b, &said); }, block->data);
        return keepParallelFailure(e, said, *block, series->options, series->pvd);
    } catch (const std::bad_alloc&) {
        return detail::keepFailure(make_error_code(std::errc::not_enough_memory), std::string());
    }
}

// Null is allowed. The blocks written are separate handles and must be freed on their own.
void domain_parallel_series_free(domain_parallel_series* series) { delete series; }

}  // extern "C"
