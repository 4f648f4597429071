/*
 * Prints the program's plain-text answers: the usage text, its longer form with the host's
 * switches, and the version lines. The texts are fixed tables of string pieces, written in order
 * to the stream dos_stdout() gives. The functions return nothing and do not look at whether a
 * write succeeded; for --help and --version, talven_main flushes the stream afterwards and turns a
 * failed write into exit status 1.
 */
#include <string>

#include "catalogue/catalogue.h"
#include "crccore/crc32.h"
#include "platform/platform.h"
#include "shell/settings.h"

namespace talven {

// Each piece carries its own line breaks, as the printing loop adds none; a leading \n makes the
// blank line before a group. The text is not built from the kSwitches table that the parser reads,
// so a switch changed there must be changed here by hand.
static const char* const kUsage[] = {
    "  TALVEN [switch] [filemask] [switch]\n\n",
    "  switch:\n\n",
    "    /ms         - Mode: Scan. CRC Scaner.\n",
    "    /md         - Mode: DFF.  Duplicate File Finder.\n",
    "    /mi         - Mode: Info. Type crc-information in stdout. Default mode.\n",
    "    /mt         - Mode: Test. Type crc-information from data file.\n",
    "    /a<ADHRSV>  - Process files only with this attribute.\n",
    "    /fc<fname>  - Use data file with target name in CRC Scaner mode.\n",
    "                  If file not exist, it will be create.\n",
    "                  Default name: talven.crc\n",
    "    /r          - Open data file in read-only mode.\n",
    "    /fl<fname>  - Create log file with target name in CRC Inspector mode (/ms).\n",
    "                  Default name: talven.log\n",
    "    /s          - Process with subfolders.\n",
    "    /e          - Type empty folders.\n",
    "    /y          - Always YES for any questions.\n",
    "    /na         - In Scan mode don't check file attribute.\n",
    "    /ns         - In Scan mode don't check file size.\n",
    "    /nt         - In Scan mode don't check file date and time.\n",
    "    /np         - In Scan mode don't compare start path from data file and\n",
    "                  start path from command line.\n",
    "\n                  Output format:\n",
    "    /os         - Short lists\n",
    "    /ol         - Long  list\n",
    "    /ot         - Table contents in directory tree structure. Test Mode.\n",
    "    /ott        - Table contents in list from first to last record. Test Mode.\n",
    "\n  Note: If you have a problem with using TALVEN please send mail\n",
    "        to talven-support@example.org\n",
};

// The switches the host adds, in the usage text's columns.
static const char* const kHostSwitches[] = {
    "\n                  Host switches:\n",
    "    /mc<fname>  - Mode: Check. Check the files an SFV list names.\n",
    "    /me         - Mode: Embedded. Check the CRC-32 in file names: [1A2B3C4D].\n",
    "    /oj         - JSON Lines for programs, in every mode.\n",
    "    /ov         - SFV list of the files. Info and Test Mode.\n",
    "    /oh         - sha256sum list of the files. Info Mode.\n",
    "    /c          - SHA-256 of every file read, beside its CRC-32 (/oj).\n",
    "    /u          - Host names: reports name entries by their real names,\n",
    "                  masks match them.\n",
    "    /x<pattern> - Leave out entries of that name or relative path (repeatable).\n",
    "    /d          - Stay on the start directory's file system.\n",
    "    /j<n>       - Read with n threads, 1 to 256. Default: the CPUs at hand.\n",
    "    /q          - Quiet: no banner, no progress, no elapsed time.\n",
    "\n  Default switches: the variable TALVEN (export TALVEN=/u).\n",
};

// Also reached from dispatch for /? and for a faulty command line, where the host switches are not
// listed. Pieces go through "%s", so a percent sign added to the text would print as it stands.
void help() {
  for (const char* piece : kUsage) dos_printf(dos_stdout(), "%s", piece);
}

void host_help() {
  help();
  for (const char* piece : kHostSwitches) dos_printf(dos_stdout(), "%s", piece);
}

void version() {
  // Works on a copy, so kVersion keeps its trailing blanks for the banner. The empty test must
  // come before back(), which is undefined on an empty string: a version of blanks alone ends as
  // "".
  std::string v(kVersion);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  dos_printf(dos_stdout(), "TALVEN %s\nCRC-32 kernel: %s\n", v.c_str(), CRCKernelName());
}

}  // namespace talven
