// The command line and the usage text.
#ifndef TALVEN_SETTINGS_H
#define TALVEN_SETTINGS_H

#include <string>
#include <vector>

#include "run/options.h"

namespace talven {

// Turns the arguments (code page 866, program name first) into the run's
// options o, from their defaults.  `defaults` is the TALVEN variable's
// value (null: not set), switches read as if typed before the arguments.
// Prints nothing: a fault is said by o.fault_text.  Nothing changes o
// afterwards.
void init(const std::vector<std::string>& args, Options& o, const std::string* defaults = nullptr);
// Whether an argument is written exactly as the usage text writes a
// switch: such an argument is a switch even where a host path of that
// name exists.  The parser reads the same table of switches.
bool usage_switch(const char* arg);
// Each switch of that table as the usage text may write it ("/ms", "/j8",
// "/fcNAME", "/aadhrsv"), /o's letters included.
std::vector<std::string> usage_switch_forms();
// Prints the usage text on standard output.
void help();
// The usage text, then a line for each switch the host adds (--help).
void host_help();
// The name, the version and the CRC-32 kernel in use (--version).
void version();

// The banner's notice, after the program's name and version.
extern const char kNotice[];

}  // namespace talven

#endif
