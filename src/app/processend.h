#pragma once

namespace zendel::app {

// Ends the process at once with the given status, without returning and
// without destroying static objects. What was written to standard output and
// standard error is flushed first, since _Exit would lose it on a pipe, and
// logging is shut down.
[[noreturn]] void endProcessAtOnce(int status);

} // namespace zendel::app
