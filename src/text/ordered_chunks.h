#ifndef DOMAIN_ORDERED_CHUNKS_H
#define DOMAIN_ORDERED_CHUNKS_H

// Work split into chunks, made on several threads and written in order; not
// installed.

#include <cstdint>
#include <functional>
#include <vector>

namespace domain::detail {

// The worker threads that a request for `requested` asks for: 0 means one per
// hardware thread (1 where the count is unknown), below 0 means 1.
unsigned threadsFor(int requested);

// Makes chunk `chunk`'s output into `out`, which arrives empty (its capacity
// kept from an earlier chunk). `worker` (below the worker count) tells apart
// the threads that call it at the same time, for state of their own. May throw.
using ChunkJob = std::function<void(unsigned worker, std::uint64_t chunk, std::vector<char>& out)>;

// Takes chunk `chunk`'s output, the chunks in order 0, 1, 2, ...; returns
// false to stop the work (its stream has failed). May throw.
using ChunkSink = std::function<bool(std::uint64_t chunk, const std::vector<char>& out)>;

// Runs job over chunks 0 .. count-1 on `threads` worker threads (at most one
// per chunk) and hands their outputs to sink on the calling thread, strictly
// in chunk order. The calling thread only writes: it sleeps while the next
// chunk is not ready. At most 2 chunks per worker are made or held at once,
// and each keeps its output buffer for the chunk after next, so that memory
// stays at 2 * threads chunk outputs. A job's or the sink's exception, or a
// false from the sink, stops the work: no chunk is started after it, and
// the call returns (false) or throws (the first exception) only once every
// worker has ended. Where no thread can be started the chunks are made and
// written on the calling thread alone. Returns whether every chunk was written.
bool runOrderedChunks(std::uint64_t count, unsigned threads, const ChunkJob& job,
                      const ChunkSink& sink);

}  // namespace domain::detail

#endif
