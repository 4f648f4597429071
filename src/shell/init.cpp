// The command line: switches, the path argument, the start path and mask.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crc/crc32shr.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "table/table.h"

namespace talven {

static char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

// A name taken from /fc or /fl; longer than the buffers is a fault of the
// command line, kept in *too_long to be said whole unless /? follows.
static bool take_name(Options& s, char* dst, const char* src, std::string* too_long) {
  if (std::strlen(src) > NAME_CHARS) {
    *too_long = src;
    s.fault = true;
    return false;
  }
  std::strcpy(dst, src);
  return true;
}

static void attr_switch(Options& s, const char* letters) {
  for (const char* p = letters; *p; p++) {
    switch (lower(*p)) {
      case 'a': s.fileattr |= FA_ARCH; break;
      case 'd': s.fileattr |= FA_DIREC; break;
      case 'h': s.fileattr |= FA_HIDDEN; break;
      case 'r': s.fileattr |= FA_RDONLY; break;
      case 's': s.fileattr |= FA_SYSTEM; break;
      case 'v': s.fileattr |= FA_LABEL; break;
      default: s.fault = true; break;
    }
  }
}

static void one_switch(Options& s, const char* a, std::string* too_long) {
  char c2 = lower(a[1]);
  char c3 = a[1] ? lower(a[2]) : '\0';
  switch (c2) {
    case '?':
    case 'h':
      // The usage text asked for outweighs the faults before it.
      s.cmd = CMD_HELP;
      s.fault = false;
      break;
    case 'm':
      if (c3 == 'i') s.cmd |= CMD_INFO;
      else if (c3 == 's') s.cmd |= CMD_SCAN;
      else if (c3 == 'd') s.cmd |= CMD_DFF;
      else if (c3 == 't') s.cmd |= CMD_TEST;
      else if (c3 == 'c') {
        s.cmd |= CMD_CHECK;
        // /mc alone: the path argument names the SFV file.
        if (a[3]) s.sfv = a + 3;
      } else s.fault = true;
      break;
    case 'n':
      if (c3 == 'a') s.cmd |= CMD_NOATTR;
      else if (c3 == 'p') s.cmd |= CMD_NOPATH;
      else if (c3 == 's') s.cmd |= CMD_NOSIZE;
      else if (c3 == 't') s.cmd |= CMD_NOTIME;
      else s.fault = true;
      break;
    case 'a': attr_switch(s, a + 2); break;
    case 'f':
      if (c3 == 'c') {
        take_name(s, s.fn_data, a + 3, too_long);
      } else if (c3 == 'l') {
        // /fl alone keeps the default name the usage text promises.
        if (!a[3] || take_name(s, s.fn_rep, a + 3, too_long)) s.cmd |= CMD_LOG;
      } else {
        s.fault = true;
      }
      break;
    case 'e': s.cmd |= CMD_EMPTY; break;
    case 'r': s.cmd |= CMD_READONLY; break;
    case 's': s.cmd |= CMD_SUBDIRS; break;
    case 'u': s.hostnames = true; break;
    case 'y': s.cmd |= CMD_YES; break;
    case 'x':
      // A pattern, as /fc takes a name: /x alone leaves nothing out.
      if (a[2]) s.exclude.push_back(cp866_to_utf8(a + 2));
      else s.fault = true;
      break;
    case 'd':
      if (a[2]) s.fault = true;
      else s.one_device = true;
      break;
    default: s.fault = true; break;
  }
}

// Judges the letters of /o by the chosen mode.
static void output_switch(Options& s, const char* o) {
  char c3 = o[1] ? lower(o[2]) : '\0';
  char c4 = c3 ? lower(o[3]) : '\0';
  switch (s.cmd & CMD_MODEMASK) {
    case CMD_INFO:
      if (c3 == 's') s.report = ReportChoice::kShort;
      else if (c3 == 'l') s.report = ReportChoice::kLong;
      else if (c3 == 'j') s.report = ReportChoice::kJson;
      else if (c3 == 'v') s.report = ReportChoice::kSfv;
      else s.fault = true;
      break;
    case CMD_TEST:
      if (c3 == 's') s.report = ReportChoice::kShort;
      else if (c3 == 'l') s.report = ReportChoice::kLong;
      else if (c3 == 'j') s.report = ReportChoice::kJson;
      else if (c3 == 'v') s.report = ReportChoice::kSfv;
      else if (c3 == 't') {
        s.report = ReportChoice::kTable;
        if (c4 == 't') s.test_list = TestList::kRecordOrder;
      } else {
        s.fault = true;
      }
      break;
    case CMD_CHECK:
      // The verdicts as JSON Lines; the other letters change nothing here.
      if (c3 == 'j') s.report = ReportChoice::kJson;
      break;
    case CMD_SCAN:
    case CMD_DFF:
      if (c3 == 'j') s.report = ReportChoice::kJson;
      else if (c3 != 's' && c3 != 'l') s.fault = true;
      break;
    default: break;
  }
}

static bool has_wildcard(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

// Whether an argument is written exactly as a switch of the usage text:
// such an argument is a switch even where a host path of that name exists.
static bool usage_switch(const char* a) {
  if (a[0] != '/') return false;
  std::string s;
  for (const char* p = a + 1; *p; p++) s += lower(*p);
  static const char* const kPlain[] = {"ms", "md", "mi", "mt", "r",  "s",  "e",  "y",  "na",
                                       "ns", "nt", "np", "os", "ol", "ot", "ott", "?", "h",
                                       "u",  "oj", "ov", "d"};
  for (const char* w : kPlain)
    if (s == w) return true;
  if (s.compare(0, 2, "fc") == 0 || s.compare(0, 2, "fl") == 0 || s.compare(0, 2, "mc") == 0 ||
      s[0] == 'x')
    return true;
  return s[0] == 'a' && s.find_first_not_of("adhrsv", 1) == std::string::npos;
}

// The absolute form of a DOS directory path, as DOS names it itself: the
// drive, a backslash, the components joined by backslashes with "." and
// ".." resolved (".." at the root stays there), and a closing backslash.
// A relative path is taken from the drive's current directory; empty when
// that is the current drive's and the host cannot tell it.
static std::string absolute_dir(const std::string& drive, const std::string& dir) {
  std::string path;
  if (dir.empty() || (dir[0] != '\\' && dir[0] != '/')) {
    char letter[2] = {drive[0], '\0'};
    upcase(letter);
    // A drive without a current directory has only its root; the current
    // drive always has one, unless it was removed under the program.
    if (!dos_getcurdir(letter[0] - 'A' + 1, &path) && letter[0] - 'A' == dos_getdisk()) return "";
    path += '\\';
  }
  path += dir;
  std::vector<std::string> parts;
  PathComponents comps(path, "\\/");
  std::string comp;
  while (comps.next(&comp)) {
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(comp);
  }
  std::string out = drive + "\\";
  for (const std::string& c : parts) out += c + "\\";
  return out;
}

// The path argument split into the start directory and the mask.
struct PathArgument {
  // The argument with the components reached by their long host names
  // written as their DOS names, before the split, which would cut them to
  // 8+3.
  std::string named;
  // Drive and directory part, whole: what they resolve to is measured,
  // not the text.
  std::string drive, dir;
  // The mask's name and extension, cut to 8 and 4 characters as DOS cuts
  // them.
  char file[MAXFILE] = "", ext[MAXEXT] = "";
  // The last component, as typed: the split would cut a long one to 8+3.
  std::string last;
};

static void split_argument(const char* typed, PathArgument* a) {
  while (*typed == ' ') typed++;
  a->named = dos_path_names(typed);
  DosSplit sp = dos_split_whole(a->named.c_str());
  a->drive = sp.drive;
  a->dir = sp.dir;
  std::snprintf(a->file, sizeof a->file, "%s", sp.name.c_str());
  std::snprintf(a->ext, sizeof a->ext, "%s", sp.ext.c_str());
  std::string dir;
  dos_split_last(a->named.c_str(), &dir, &a->last);
}

// A last component free of wildcards names a directory, which the start
// path then ends with, or an entry to list; or it names nothing, which
// the modes that read the disk refuse: taken as a mask it would match
// nothing, and a typo would list nothing, or report a whole catalogue
// deleted.
static void settle_last_component(Options& s, PathArgument& a, std::string* start) {
  if (has_wildcard(a.named.c_str()) || !(a.file[0] || a.ext[0])) return;
  DosFind f;
  int found = dos_findfirst(a.named.c_str(), &f);
  if (found == 0 && (f.attr & FA_DIREC)) {
    *start += std::string(a.file) + a.ext + "\\";
    std::strcpy(s.filemask, "*.*");
  } else if (found == DOS_FIND_NONE) {
    s.missing = dos_upcase(*start + a.last);
  }
}

// The mask of host names from the last component of the path argument:
// the host's own text of it (host_typed, UTF-8) where that is what was
// split, so that characters code page 866 lacks stay themselves rather
// than wildcards.
static std::string host_mask(const std::string& last, const std::string& host_typed) {
  size_t from = host_typed.find_first_not_of(' ');
  std::string dir, comp;
  dos_split_last(host_typed.c_str() + (from == std::string::npos ? host_typed.size() : from), &dir, &comp);
  return utf8_to_cp866(comp, 0x7F) == last ? comp : cp866_to_utf8(last);
}

// Start path and mask from the path argument (null: none given; host_typed
// is it as the host gave it).  A start path longer than a catalogue holds
// is refused where the run starts from it; Test mode starts from the
// catalogue's and only shows its own when none is read, so there it is
// left empty.
static void start_path(Options& s, const char* typed, const std::string& host_typed) {
  PathArgument a;
  if (typed) split_argument(typed, &a);
  if (a.file[0] || a.ext[0]) {
    std::strcpy(s.filemask, a.file);
    std::strcat(s.filemask, a.ext);
  }
  if (a.drive.empty()) a.drive = std::string(1, static_cast<char>('A' + dos_getdisk())) + ":";
  // Every start path is absolute, so that one directory has one start
  // path, whatever directory the program is run in.
  std::string start = absolute_dir(a.drive, a.dir);
  if (start.empty()) {
    s.no_current_dir = true;
    return;
  }
  // Under /u a mask is matched against host names as typed.
  if (s.hostnames && has_wildcard(a.last.c_str())) s.hostmask = host_mask(a.last, host_typed);
  if (typed) settle_last_component(s, a, &start);
  if (start.size() > NAME_CHARS) {
    if ((s.cmd & CMD_MODEMASK) == CMD_TEST) return;
    // The catalogue stores the start path in 82 characters at most.
    path_too_long(start.c_str());
    s.fault = true;
    return;
  }
  std::snprintf(s.path_target, sizeof s.path_target, "%s", start.c_str());
}

void init(const std::vector<std::string>& args, Options& s) {
  s = Options();
  int path_arg = -1, out_arg = -1;
  std::string path, too_long;
  for (size_t i = 1; i < args.size(); i++) {
    const char* a = args[i].c_str();
    // A host path such as /home/me/photos names its directory by DOS path.
    std::string host;
    bool hostpath = a[0] == '/' && !usage_switch(a) && host_path_arg(args[i], &host);
    if (a[0] == '/' && !hostpath) {
      if (lower(a[1]) == 'o') out_arg = static_cast<int>(i);
      else one_switch(s, a, &too_long);
    } else if (path_arg < 0) {
      path_arg = static_cast<int>(i);
      path = hostpath ? host : args[i];
      if (s.cmd == CMD_HELP) s.cmd = 0;
    } else {
      s.fault = true;
    }
  }
  if (!(s.cmd & CMD_MODEMASK)) s.cmd |= CMD_INFO;
  if (s.fault && !too_long.empty()) path_too_long(too_long.c_str());
  // /o is judged by the mode, which a fault leaves unknown.
  if (out_arg >= 0 && !s.fault) output_switch(s, args[out_arg].c_str());
  if (!s.fault && (s.cmd & CMD_MODEMASK) == CMD_CHECK) {
    // The SFV file is named once: by /mc<file> or by the path argument.
    if (s.sfv.empty() == (path_arg < 0)) s.fault = true;
    if (s.sfv.empty()) s.sfv = path;
    path_arg = -1;
  }
  // Only the modes that start from a directory look at one: the usage
  // text and check mode (whose list names its own) need no start path.
  const uint16_t mode = s.cmd & CMD_MODEMASK;
  if (!s.fault && (mode == CMD_INFO || mode == CMD_SCAN || mode == CMD_DFF || mode == CMD_TEST))
    start_path(s, path_arg >= 0 ? path.c_str() : nullptr,
               path_arg >= 0 ? host_arg_text(static_cast<size_t>(path_arg), args[path_arg]) : "");
  upcase(s.filemask);
  // A catalogue or log named by a host path is that file as typed; a DOS
  // name is upper-cased.
  if (!std::strchr(s.fn_rep, '/')) upcase(s.fn_rep);
  if (!std::strchr(s.fn_data, '/')) upcase(s.fn_data);
  upcase(s.path_target);
  InitMagic();
}

}  // namespace talven
