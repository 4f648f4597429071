// The command line and the usage text.
#ifndef TALVEN_SETTINGS_H
#define TALVEN_SETTINGS_H

#include <string>
#include <vector>

#include "run/options.h"

namespace talven {

// Turns the arguments (code page 866, program name first) into the run's
// options o, from their defaults, and prepares the checksum engine
// (InitMagic, which says so when it cannot have its buffer).  Nothing
// changes o afterwards.
void init(const std::vector<std::string>& args, Options& o);
// Prints the usage text on standard output.
void help();

// The banner's notice, after the program's name and version.
extern const char kNotice[];

}  // namespace talven

#endif
