#pragma once

#include <functional>
#include <string>

namespace kbn::test {

// Creates a FIFO at `path`, runs `run` (which writes to it, or not) on a
// thread of its own while reading everything written to the FIFO, and
// returns that once `run` has returned. The FIFO is open for reading before
// `run` starts, so that a writer never waits for a reader, and a run that
// writes nothing does not block the reading.
std::string ReadFifoWhile(const std::string& path, const std::function<void()>& run);

}  // namespace kbn::test
