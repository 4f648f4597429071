// The six record columns every report prints.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "report/report.h"

using namespace talven;

namespace {

// Packs the fields as a catalogue record holds them. The name is 11 bytes, 8 plus 3 padded with
// blanks, copied without a terminating zero.
Rec rec(uint8_t attr, uint16_t time, uint16_t date, uint32_t size, uint32_t crc) {
  Rec r;
  std::memcpy(r.name, "FILE    TXT", 11);
  r.attr = attr;
  r.time = time;
  r.date = date;
  r.size = size;
  r.crc32 = crc;
  r.updir = 0;
  return r;
}

// Day in bits 0-4, month in bits 5-8, years since 1980 from bit 9: 21 gives 2001.
const uint16_t kJan9 = (21 << 9) | (1 << 5) | 9;

// A directory bit replaces the size with a label and blanks the CRC, whatever those fields hold.
// Seconds are stored halved, so 29 prints as 58. Months 0 and 13 fit the four bits but name no
// month, hence the question marks.
TEST(RecordColumns, Table) {
  struct Case {
    Rec r;
    const char *size, *date, *time, *attr, *crc;
  } cases[] = {
      {rec(FA_ARCH | FA_RDONLY, (9 << 11) | (5 << 5) | 4, kJan9, 0, 0xABCD), "             0",
       " 9-Jan-2001", " 9:05:08", "A---R", "0000ABCD"},
      {rec(0x3F, 0, kJan9, 4294967295u, 0xFFFFFFFFu), "    -Directory", " 9-Jan-2001",
       " 0:00:00", "AVSHR", "        "},
      {rec(0, (14 << 11) | (30 << 5), (41 << 9) | (12 << 5) | 31, 123, 0x1), "           123",
       "31-Dec-2021", "14:30:00", "-----", "00000001"},
      {rec(FA_DIREC | 0xC0, 0, kJan9, 0, 0), "    -Directory", " 9-Jan-2001", " 0:00:00",
       "-----", "        "},
      {rec(0, (23 << 11) | (59 << 5) | 29, (1 << 9) | (0 << 5) | 1, 1, 0), "             1",
       " 1-\?\?\?-1981", "23:59:58", "-----", "00000000"},
      {rec(0, 0, (13 << 5) | 5, 4294967295u, 0), "    4294967295", " 5-\?\?\?-1980",
       " 0:00:00", "-----", "00000000"},
  };
  for (const Case& c : cases) {
    RecordColumns col;
    record_columns(&c.r, &col);
    EXPECT_STREQ(col.name, "FILE.TXT");
    EXPECT_STREQ(col.size, c.size);
    EXPECT_STREQ(col.date, c.date);
    EXPECT_STREQ(col.time, c.time);
    EXPECT_STREQ(col.attr, c.attr);
    EXPECT_STREQ(col.crc, c.crc);
  }
}

}  // namespace
