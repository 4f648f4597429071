#ifndef TALVEN_TALVEN_H
#define TALVEN_TALVEN_H

#include <cstddef>
#include <cstdint>

// The elapsed-time line for d seconds.
void elapsed_text(int32_t d, char* out, size_t n);
// The whole program; always returns 0.
int talven_main(int argc, char** argv);

#endif
