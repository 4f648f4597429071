/*
 * Prints the usage text from a fixed table of pieces, in table order, on standard output.
 */
#include "platform/platform.h"
#include "shell/settings.h"

namespace talven {

// This text is only printed. The switches are parsed by one_switch and output_switch, and
// usage_switch keeps its own list of spellings, so a new switch belongs in each place that
// applies; one absent from usage_switch can be taken for a host path.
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

// Reached for a requested usage text and for a faulty command line alike; dispatch tells them
// apart in the exit status, 0 or 2.
void help() {
  // Passing each piece through "%s" keeps a percent sign in the text from being read as a format.
  for (const char* piece : kUsage) dos_printf(dos_stdout(), "%s", piece);
}

}  // namespace talven
