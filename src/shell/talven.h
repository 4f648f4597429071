#ifndef TALVEN_TALVEN_H
#define TALVEN_TALVEN_H

#include <cstddef>
#include <cstdint>

namespace talven {

// The elapsed-time line for d seconds.
void elapsed_text(int32_t d, char* out, size_t n);
// The whole program.  Returns the exit status: 0 when the run did what
// it was asked without an error message, 1 when an error was reported, 2
// when the command line could not be parsed.
int talven_main(int argc, char** argv);

}  // namespace talven

#endif
