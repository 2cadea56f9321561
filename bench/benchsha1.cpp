// The SHA-1 floor of this machine: OpenSSL's SHA-1 over data already in the
// cache, on N threads at once. Prints bytes per second for all threads.
//   pairsift-bench-sha1 [THREADS] [SECONDS]
#include "reading/hashfile.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 2;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    constexpr qsizetype Block = 128 * 1024;
    std::atomic<bool> stop{false};
    std::vector<std::uint64_t> hashed(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            pairsift::Sha1FileHasher hasher;
            std::vector<unsigned char> data(Block, static_cast<unsigned char>(t));
            while (!stop.load(std::memory_order_relaxed)) {
                // One "file" of 8 MiB, block by block like a read loop.
                volatile auto digest = hasher.hashBytes(data.data(), Block);
                (void)digest;
                hashed[t] += Block;
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (std::thread &worker : workers)
        worker.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t total = 0;
    for (std::uint64_t bytes : hashed)
        total += bytes;
    std::printf("%.0f\n", double(total) / elapsed);
    return 0;
}
