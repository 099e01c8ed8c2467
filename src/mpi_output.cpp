/*
 * Writes a decomposed world as one data set: ranks with a block write a piece, rank 0 writes the
 * index, and commitDataSet orders the steps and gives every rank the same result.
 */
#include <domain/mpi_output.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <domain/pvti_index.h>

#include "parallel_commit.h"

namespace domain {

bool writeResultsParallel(MPI_Comm comm, const Decomposition& d, const World* block,
                          Encoding encoding) {
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const std::function<void(std::ostream&)> piece = [&](std::ostream& out) {
        writeImageData(out, *block, encoding, Placement{blockOf(d, rank).first, d.x0});
    };
    const auto index = [&](std::ostream& out, const std::vector<std::string>& sources) {
        writePImageData(out, d, encoding, sources);
    };
    const std::filesystem::path results = std::filesystem::path("results") / "fields.pvti";
    // Collective, so a rank without a block calls it too; its null piece keeps the lambda from
    // dereferencing block.
    const detail::CommitOutcome outcome =
        detail::commitDataSet(comm, results, block != nullptr ? &piece : nullptr, index);
    if (outcome.error && rank == 0) {
        for (const std::string& line : outcome.failures) std::cerr << line << std::endl;
        std::cerr << "The data set " << results.string() << " was left as it was" << std::endl;
    }
    return !outcome.error;
}

}  // namespace domain
