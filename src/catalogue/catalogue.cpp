#include "catalogue/catalogue.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "shell/settings.h"
#include "table/table.h"

const char kVersion[] = "1.05a ";

static int refuse_damaged() {
  del_table();
  reccount();
  dos_printf(dos_stderr(), "\n** Error: Damaged data file %s\n", fn_data);
  return TAB_REFUSED;
}

int readtab() {
  dos_printf(dos_stderr(), "\xFE Read CRC table\n");
  Stream* f = dos_fopen(fn_data, "rb");
  if (!f) {
    dos_printf(dos_stdout(), "\n** Error: Cannot open file %s\n", fn_data);
    return TAB_CANNOT_OPEN;
  }
  char expect[32], chunk[20];
  std::snprintf(expect, sizeof expect, "VOK CRC Ver. %s", kVersion);
  if (!dos_fgets(f, chunk, sizeof chunk)) chunk[0] = '\0';
  if (std::strcmp(chunk, expect) != 0) {
    chunk[12] = expect[12] = '\0';  // chunk holds 20 bytes
    if (std::strcmp(chunk, expect) == 0)
      dos_printf(dos_stderr(),
                 "\n** Error: Different version of data file.\n          Requires ver. %s\n",
                 kVersion);
    else
      dos_printf(dos_stderr(), "\n** Error: This is not data file.\n\n");
    dos_fclose(f);
    return TAB_REFUSED;
  }
  char skip[20];
  dos_fgets(f, skip, sizeof skip);  // the line feed of line 1
  // Line 2 must fit path_target with its line feed.
  char line[sizeof path_target + 1];
  if (!dos_fgets(f, line, sizeof line)) {
    dos_fclose(f);
    return refuse_damaged();
  }
  size_t len = std::strlen(line);
  if (len == 0 || line[len - 1] != '\n') {
    dos_fclose(f);
    return refuse_damaged();
  }
  if (len > 1) line[len - 1] = '\0';
  unsigned char cnt[2];
  if (dos_fread(f, cnt, 2) != 2) {
    dos_fclose(f);
    return refuse_damaged();
  }
  uint16_t n = static_cast<uint16_t>(cnt[0] | (cnt[1] << 8));
  for (uint32_t i = 0; i < n; i++) {
    Rec r;
    if (dos_fread(f, &r, sizeof r) != sizeof r) {
      dos_fclose(f);
      return refuse_damaged();
    }
    saverec(&r);
  }
  dos_fclose(f);
  std::snprintf(path_target, sizeof path_target, "%s", line);
  return TAB_LOADED;
}

int savetab() {
  if (cmd & CMD_READONLY) return 0;
  uint16_t n = reccount();
  Stream* f = dos_create_temp(fn_data);
  if (!f) {
    dos_printf(dos_stderr(), "\n** Error: Cannot open output file: %s\n", fn_data);
    return 1;
  }
  dos_printf(f, "VOK CRC Ver. %s\n", kVersion);
  dos_printf(f, "%s\n", path_target);
  unsigned char cnt[2] = {static_cast<unsigned char>(n & 0xFF),
                          static_cast<unsigned char>(n >> 8)};
  dos_fwrite(f, cnt, 2);
  for (uint32_t i = 0; i < n; i++) {
    Rec* r;
    if (readrec(&r, static_cast<uint16_t>(i)) == 0) dos_fwrite(f, r, sizeof *r);
  }
  if (!dos_commit_temp(f, true)) {
    dos_printf(dos_stderr(), "\n** Error: Cannot write output file: %s\n", fn_data);
    return 1;
  }
  dos_printf(dos_stderr(), "\xFE Saved %s with %d element(s)\n", fn_data, n);
  return 0;
}
