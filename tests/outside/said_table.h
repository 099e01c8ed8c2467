#ifndef DOMAIN_SAID_TABLE_H
#define DOMAIN_SAID_TABLE_H

// What the tables of parallel sentences share: a case, every rank's text
// gathered on rank 0, a case's sentence with its folder put in, and the
// run of a table on every rank.

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <domain/mpi_output.h>

// Every rank's text, gathered on rank 0.
inline std::vector<std::string> gathered(const std::string& mine, int size) {
    int length = int(mine.size());
    std::vector<int> lengths(static_cast<std::size_t>(size)), at(static_cast<std::size_t>(size));
    MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int total = 0;
    for (int r = 0; r < size; ++r) {
        at[std::size_t(r)] = total;
        total += lengths[std::size_t(r)];
    }
    std::string all(std::size_t(total), '\0');
    MPI_Gatherv(mine.data(), length, MPI_CHAR, &all[0], lengths.data(), at.data(), MPI_CHAR, 0,
                MPI_COMM_WORLD);
    std::vector<std::string> each;
    for (int r = 0; r < size; ++r)
        each.push_back(
            all.substr(std::size_t(at[std::size_t(r)]), std::size_t(lengths[std::size_t(r)])));
    return each;
}

// `s` with each `@` replaced by the folder.
inline std::string inFolder(std::string s, const std::filesystem::path& dir) {
    const std::string d = dir.u8string();
    for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + d.size()))
        s.replace(at, 1, d);
    return s;
}

// A case's write in `dir`: with `why` null the plain overload.
using Write =
    std::function<std::error_code(int rank, const std::filesystem::path& dir, std::string* why)>;

struct Case {
    const char* name;
    Write write;
    std::error_code code;
    std::string sentence;  // `@` stands for the case's folder
    bool leavesNothing = true;
};

// Runs each case twice, without and with `why`, in folders of its own
// (plain_<n>, told_<n>, made here): every rank's sentence and both codes
// must be the case's, and the folders empty where it leaves nothing. Rank
// 0 prints "NAME: ok" or what differed. Returns whether every case held.
inline bool heldEverywhere(const std::vector<Case>& cases, int rank, int size) {
    namespace fs = std::filesystem;
    bool ok = true;
    int n = 0;
    for (const Case& c : cases) {
        const fs::path plain = fs::absolute("plain_" + std::to_string(n));
        const fs::path told = fs::absolute("told_" + std::to_string(n++));
        if (rank == 0) fs::create_directory(plain), fs::create_directory(told);
        MPI_Barrier(MPI_COMM_WORLD);
        const std::error_code without = c.write(rank, plain, nullptr);
        std::string why = "left from before";
        const std::error_code with = c.write(rank, told, &why);
        const std::string mine = why + "\n" + std::to_string(with.value()) + " " +
                                 with.category().name() + "\n" + std::to_string(without.value()) +
                                 " " + without.category().name();
        const std::vector<std::string> all = gathered(mine, size);
        int held = 1;
        if (rank == 0) {
            const std::string want =
                inFolder(c.sentence, told) + "\n" + std::to_string(c.code.value()) + " " +
                c.code.category().name() + "\n" + std::to_string(c.code.value()) + " " +
                c.code.category().name();
            std::string differs;
            for (int r = 0; r < size; ++r)
                if (all[std::size_t(r)] != want)
                    differs += "\n  rank " + std::to_string(r) + " said: " + all[std::size_t(r)];
            if (c.leavesNothing && (!fs::is_empty(told) || !fs::is_empty(plain)))
                differs += "\n  the write left files in its folder";
            if (differs.empty()) {
                std::cout << c.name << ": ok" << std::endl;
            } else {
                held = 0;
                std::cout << c.name << ": expected\n  " << want << differs << std::endl;
            }
        }
        MPI_Bcast(&held, 1, MPI_INT, 0, MPI_COMM_WORLD);
        ok = ok && held == 1;
    }
    return ok;
}

#endif
