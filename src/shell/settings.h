// The command line and the usage text.
#ifndef TALVEN_SETTINGS_H
#define TALVEN_SETTINGS_H

#include <string>
#include <vector>

#include "run/options.h"
#include "run/run.h"

namespace talven {

// Turns the arguments (code page 866, program name first) into the run
// settings s, from their defaults, installs the report set they ask for
// and prepares the checksum engine (InitMagic, which says so when it
// cannot have its buffer).
void init(const std::vector<std::string>& args, Settings& s);
// Prints the usage text on standard output.
void help();

// The banner's notice, after the program's name and version.
extern const char kNotice[];

}  // namespace talven

#endif
