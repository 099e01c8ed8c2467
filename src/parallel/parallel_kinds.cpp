// The parallel writers by the block's kind: image blocks go to the image
// writers; the other kinds are refused alike on every rank until their
// pieces and one file are written.

#include <domain/mpi_output.h>

namespace domain {

namespace {

// Every rank gives a block of the same kind (the type is the caller's), so
// every rank refuses alike without a word to the others.
std::error_code notParallel() { return WriteError::kindNotParallel; }

}  // namespace

std::error_code writeParallelFile(MPI_Comm comm, const std::filesystem::path& index,
                                  const ImageData& block, const WriteOptions& options) {
    return writeParallelImageFile(comm, index, block, options);
}
std::error_code writeParallelFile(MPI_Comm, const std::filesystem::path&, const RectilinearData&,
                                  const WriteOptions&) {
    return notParallel();
}
std::error_code writeParallelFile(MPI_Comm, const std::filesystem::path&, const StructuredData&,
                                  const WriteOptions&) {
    return notParallel();
}
std::error_code writeParallelFile(MPI_Comm, const std::filesystem::path&, const UnstructuredData&,
                                  const WriteOptions&) {
    return notParallel();
}
std::error_code writeParallelFile(MPI_Comm, const std::filesystem::path&, const PointCloudData&,
                                  const WriteOptions&) {
    return notParallel();
}

std::error_code writeSharedFile(MPI_Comm comm, const std::filesystem::path& file,
                                const ImageData& block, const WriteOptions& options,
                                MPI_Info hints) {
    return writeSharedImageFile(comm, file, block, options, hints);
}
std::error_code writeSharedFile(MPI_Comm, const std::filesystem::path&, const RectilinearData&,
                                const WriteOptions&, MPI_Info) {
    return notParallel();
}
std::error_code writeSharedFile(MPI_Comm, const std::filesystem::path&, const StructuredData&,
                                const WriteOptions&, MPI_Info) {
    return notParallel();
}
std::error_code writeSharedFile(MPI_Comm, const std::filesystem::path&, const UnstructuredData&,
                                const WriteOptions&, MPI_Info) {
    return notParallel();
}
std::error_code writeSharedFile(MPI_Comm, const std::filesystem::path&, const PointCloudData&,
                                const WriteOptions&, MPI_Info) {
    return notParallel();
}

std::error_code ParallelTimeSeries::write(double, const RectilinearData&) { return notParallel(); }
std::error_code ParallelTimeSeries::write(double, const StructuredData&) { return notParallel(); }
std::error_code ParallelTimeSeries::write(double, const UnstructuredData&) {
    return notParallel();
}
std::error_code ParallelTimeSeries::write(double, const PointCloudData&) { return notParallel(); }

}  // namespace domain
