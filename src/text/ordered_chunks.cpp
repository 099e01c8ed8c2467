#include "text/ordered_chunks.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace domain::detail {

unsigned threadsFor(int requested) {
    if (requested > 0) return static_cast<unsigned>(requested);
    if (requested < 0) return 1;
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

namespace {

// Chunks per worker that may be made or held at once.
constexpr unsigned chunksPerWorker = 2;

// One chunk's place in the ring of outputs: chunk i uses slot i % slots.
struct Slot {
    std::vector<char> out;
    bool ready = false;
};

// What the workers and the writer share, under one mutex. Each hand-off
// wakes one thread, the one that can go on, and only when it sleeps: the
// writer, when the chunk it waits for is ready; one sleeping worker, when
// a written chunk frees the slot of a chunk that may be claimed. A
// notification is sent once the mutex is released, so that the thread woken
// does not block on it at once.
class Shared {
public:
    Shared(std::uint64_t count, std::size_t slots, const ChunkJob& job)
        : count(count), slots(slots), job(job) {}

    // A worker: claims the next chunk while it is within the window ahead of
    // the writer, makes it and marks it ready, until the chunks run out or
    // the work stops.
    void work(unsigned worker) {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            ++sleepingWorkers;
            claimable.wait(lock, [&] {
                return stopped || next >= count || next < written + slots.size();
            });
            --sleepingWorkers;
            if (stopped || next >= count) return;
            const std::uint64_t chunk = next++;
            lock.unlock();
            Slot& s = slots[chunk % slots.size()];
            try {
                s.out.clear();
                job(worker, chunk, s.out);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            lock.lock();
            s.ready = true;
            if (chunk == written && writerSleeps) {
                lock.unlock();
                readyToWrite.notify_one();
                lock.lock();
            }
        }
    }

    // The writer: hands each chunk to sink in order, as it becomes ready.
    // Returns whether all were written.
    bool write(const ChunkSink& sink) {
        for (std::uint64_t chunk = 0; chunk < count; ++chunk) {
            Slot& s = slots[chunk % slots.size()];
            {
                std::unique_lock<std::mutex> lock(m);
                if (!stopped && !s.ready) {
                    writerSleeps = true;
                    readyToWrite.wait(lock, [&] { return stopped || s.ready; });
                    writerSleeps = false;
                }
                if (stopped) return false;
            }
            bool more;
            try {
                more = sink(chunk, s.out);
            } catch (...) {
                fail(std::current_exception());
                return false;
            }
            bool wake;
            {
                std::lock_guard<std::mutex> lock(m);
                s.ready = false;
                written = chunk + 1;
                if (!more) stopped = true;
                // The one chunk that this frees a slot for, if any is left.
                wake = sleepingWorkers > 0 && next < count;
            }
            if (!more) {
                claimable.notify_all();
                return false;
            }
            if (wake) claimable.notify_one();
        }
        return true;
    }

    // Stops the work (after the last chunk, too), so that every worker ends.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m);
            stopped = true;
        }
        claimable.notify_all();
        readyToWrite.notify_all();
    }

    // The first exception of any thread, or null.
    std::exception_ptr error() const { return firstError; }

private:
    void fail(std::exception_ptr e) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (!firstError) firstError = e;
            stopped = true;
        }
        claimable.notify_all();
        readyToWrite.notify_all();
    }

    const std::uint64_t count;
    std::vector<Slot> slots;
    const ChunkJob& job;
    std::mutex m;
    std::condition_variable claimable;
    std::condition_variable readyToWrite;
    std::uint64_t next = 0;    // the next chunk to claim
    std::uint64_t written = 0; // the chunks handed to the sink
    unsigned sleepingWorkers = 0;
    bool writerSleeps = false;
    bool stopped = false;
    std::exception_ptr firstError;
};

// Every chunk made and written in turn on the calling thread.
bool runHere(std::uint64_t count, const ChunkJob& job, const ChunkSink& sink) {
    std::vector<char> out;
    for (std::uint64_t chunk = 0; chunk < count; ++chunk) {
        out.clear();
        job(0, chunk, out);
        if (!sink(chunk, out)) return false;
    }
    return true;
}

}  // namespace

bool runOrderedChunks(std::uint64_t count, unsigned threads, const ChunkJob& job,
                      const ChunkSink& sink) {
    if (count == 0) return true;
    const unsigned workers =
        static_cast<unsigned>(count < threads ? count : (threads > 0 ? threads : 1));
    Shared shared(count, std::size_t(workers) * chunksPerWorker, job);
    std::vector<std::thread> pool;
    pool.reserve(workers);
    try {
        for (unsigned w = 0; w < workers; ++w) pool.emplace_back([&shared, w] { shared.work(w); });
    } catch (...) {
        // Fewer threads than asked for (the system's refusal, or memory for
        // a thread's state that ran out): those that started do the work.
    }
    if (pool.empty()) return runHere(count, job, sink);
    const bool all = shared.write(sink);
    shared.stop();
    for (std::thread& t : pool) t.join();
    if (shared.error()) std::rethrow_exception(shared.error());
    return all;
}

}  // namespace domain::detail
