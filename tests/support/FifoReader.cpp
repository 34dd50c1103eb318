/*
 * Makes a FIFO, opens its read end without blocking, runs the caller's function on a second
 * thread, and reads every millisecond until that thread sets a flag. The non-blocking open
 * succeeds with no writer yet, and an empty read returns at once, so a run that writes nothing
 * cannot hang the reader.
 */
#include "tests/support/FifoReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kbn::test {

std::string ReadFifoWhile(const std::string& path, const std::function<void()>& run) {
    if (mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("cannot make the FIFO " + path);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the FIFO " + path);
    std::atomic<bool> done{false};
    std::thread runner([&] {
        run();
        done = true;
    });
    std::string received;
    char buffer[65536];
    // Until the run is over, then once more for what it left in the FIFO.
    for (bool last = false;;) {
        // The flag is read before the read. If it was already set, this empty read came after the
        // run ended, and one more empty read (with `last` set) shows nothing is left.
        const bool finished = done;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (last) break;
        if (finished) {
            last = true;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.join();
    close(fd);
    return received;
}

}  // namespace kbn::test
