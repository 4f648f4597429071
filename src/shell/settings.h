// The run settings: set once by init from the command line, read by the
// modes.
#ifndef TALVEN_SETTINGS_H
#define TALVEN_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

enum : uint16_t {
  CMD_INFO = 0x0001,
  CMD_SCAN = 0x0002,
  CMD_DFF = 0x0004,
  CMD_TEST = 0x0008,
  CMD_SUBDIRS = 0x0010,
  CMD_READONLY = 0x0020,
  CMD_LOG = 0x0040,
  CMD_HELP = 0x0080,
  CMD_EMPTY = 0x0100,
  CMD_NOPATH = 0x0200,
  CMD_NOATTR = 0x0400,
  CMD_NOSIZE = 0x0800,
  CMD_NOTIME = 0x1000,
  CMD_YES = 0x4000,
  CMD_ERROR = 0x8000,
  CMD_MODEMASK = 0x808F,
};

// Longest file name or path the settings hold.
const int NAME_CHARS = 82;

// Mode and option bits.
extern uint16_t cmd;
// Attribute bits an entry must all have to be listed (/a); 0 admits all.
extern uint16_t fileattr;
// File mask of the path argument, "*.*" by default.
extern char filemask[14];
// Start path: drive, directories, closing backslash.
extern char path_target[83];
// The command line's start path, kept by Scan mode while a catalogue's
// stored start path stands in path_target.
extern char path_target2[83];
// Catalogue file name (/fc).
extern char fn_data[83];
// Log file name (/fl).
extern char fn_rep[83];
// The Test-mode entry: test_std or test_table.
extern void (*test)();

// Turns the arguments (code page 866, program name first) into the run
// settings.  Returns InitMagic's result.
int init(const std::vector<std::string>& args);
// Prints the usage text on standard output.
void help();

// The banner's notice and the usage text's support address.
extern const char kNotice[];

#endif
