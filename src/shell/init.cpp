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

// The reading of one command line: the options it makes, and where the
// word being read comes from (the TALVEN variable's words are read first).
struct Parser {
  explicit Parser(Options& o) : s(o) {}
  Options& s;
  bool from_env = false;
  // The mode switches as typed, one for each mode they name.
  std::vector<std::string> modes;
  // The mode bits the TALVEN variable chose, which the command line's
  // first mode switch replaces.
  uint16_t env_modes = 0;
  bool line_mode_seen = false;
  // The switch being read as the host gave it (UTF-8), for /x.
  std::string host_text;

  // A fault of the command line; the first one after the last /? is said.
  void fail(const std::string& why) {
    s.fault = true;
    if (s.fault_text.empty()) s.fault_text = why + (from_env ? " (in TALVEN)" : "");
  }
  void unknown(const char* a) { fail(std::string("Unknown switch: ") + a); }
  void mode(const char* a, uint16_t bit);
  // A name taken from /fc or /fl; longer than the buffers is a fault.
  bool take_name(char* dst, const char* src);
  void attr_switch(const char* a);
  void thread_switch(const char* a);
  void one_switch(const char* a);
  void help();
  void exclude_switch(const char* a);
  void output_switch(const char* o);
};

void Parser::mode(const char* a, uint16_t bit) {
  if (!from_env && !line_mode_seen) {
    // The command line's mode replaces the one TALVEN chose.
    line_mode_seen = true;
    if (env_modes) {
      s.cmd &= static_cast<uint16_t>(~env_modes);
      if (env_modes & CMD_CHECK) s.sfv.clear();
      modes.clear();
    }
  }
  if (!(s.cmd & bit)) modes.push_back(a);
  s.cmd |= bit;
}

bool Parser::take_name(char* dst, const char* src) {
  if (std::strlen(src) > NAME_CHARS) {
    fail(std::string("Path too long: ") + src);
    return false;
  }
  std::strcpy(dst, src);
  return true;
}

// The letters of /a and the attributes they choose.
static const struct {
  char letter;
  uint8_t attr;
} kAttrLetters[] = {{'a', FA_ARCH},  {'d', FA_DIREC},  {'h', FA_HIDDEN},
                    {'r', FA_RDONLY}, {'s', FA_SYSTEM}, {'v', FA_LABEL}};

static const uint8_t* attr_of(char c) {
  for (const auto& l : kAttrLetters)
    if (l.letter == lower(c)) return &l.attr;
  return nullptr;
}

void Parser::attr_switch(const char* a) {
  for (const char* p = a + 2; *p; p++) {
    if (const uint8_t* attr = attr_of(*p)) s.fileattr |= *attr;
    else fail(std::string("Unknown attribute letter: ") + *p + " in " + a);
  }
}

// /j<n>: digits alone, 1 to 256.
void Parser::thread_switch(const char* a) {
  int n = 0;
  const char* p = a + 2;
  for (; *p >= '0' && *p <= '9' && n <= 256; p++) n = n * 10 + (*p - '0');
  if (p == a + 2 || *p || n < 1 || n > 256) {
    fail(std::string("/j takes a number of threads from 1 to 256: ") + a);
    return;
  }
  s.threads = n;
}

// What follows a switch's letters where the usage text writes it.
enum class Tail {
  kNone,     // nothing: /s, /ms
  kNumber,   // digits: /j8
  kName,     // a name or a pattern, or nothing: /fcNAME, /x.git, /mc
  kLetters,  // attribute letters, or none: /ahs
};

// Every switch: its letters after the "/" (lower case), what follows them
// in the usage text, and what it does (null for /o, which is judged by the
// mode once every switch is read).  The parser reads an argument by the
// longest letters it begins with, whatever follows them; an argument
// written as the usage text writes a switch is one even where a host path
// of that name exists (usage_switch).  A switch is added here alone.
struct SwitchForm {
  const char* letters;
  Tail tail;
  void (*apply)(Parser& p, const char* a);
};

static const SwitchForm kSwitches[] = {
    // The usage text asked for outweighs the faults before it.
    {"?", Tail::kNone, [](Parser& p, const char*) { p.help(); }},
    {"h", Tail::kNone, [](Parser& p, const char*) { p.help(); }},
    {"mi", Tail::kNone, [](Parser& p, const char* a) { p.mode(a, CMD_INFO); }},
    {"ms", Tail::kNone, [](Parser& p, const char* a) { p.mode(a, CMD_SCAN); }},
    {"md", Tail::kNone, [](Parser& p, const char* a) { p.mode(a, CMD_DFF); }},
    {"mt", Tail::kNone, [](Parser& p, const char* a) { p.mode(a, CMD_TEST); }},
    {"mc", Tail::kName,
     [](Parser& p, const char* a) {
       p.mode(a, CMD_CHECK);
       // /mc alone: the path argument names the SFV file.
       if (a[3]) p.s.sfv = a + 3;
     }},
    {"me", Tail::kNone, [](Parser& p, const char* a) { p.mode(a, CMD_EMBEDDED); }},
    {"na", Tail::kNone, [](Parser& p, const char*) { p.s.cmd |= CMD_NOATTR; }},
    {"np", Tail::kNone, [](Parser& p, const char*) { p.s.cmd |= CMD_NOPATH; }},
    {"ns", Tail::kNone, [](Parser& p, const char*) { p.s.cmd |= CMD_NOSIZE; }},
    {"nt", Tail::kNone, [](Parser& p, const char*) { p.s.cmd |= CMD_NOTIME; }},
    {"a", Tail::kLetters, [](Parser& p, const char* a) { p.attr_switch(a); }},
    {"fc", Tail::kName, [](Parser& p, const char* a) { p.take_name(p.s.fn_data, a + 3); }},
    {"fl", Tail::kName,
     [](Parser& p, const char* a) {
       // /fl alone keeps the default name the usage text promises.
       if (!a[3] || p.take_name(p.s.fn_rep, a + 3)) p.s.cmd |= CMD_LOG;
     }},
    {"e", Tail::kNone, [](Parser& p, const char*) { p.s.cmd |= CMD_EMPTY; }},
    {"j", Tail::kNumber, [](Parser& p, const char* a) { p.thread_switch(a); }},
    {"q", Tail::kNone, [](Parser& p, const char*) { p.s.quiet = true; }},
    {"r", Tail::kNone, [](Parser& p, const char*) { p.s.cmd |= CMD_READONLY; }},
    {"s", Tail::kNone, [](Parser& p, const char*) { p.s.cmd |= CMD_SUBDIRS; }},
    {"u", Tail::kNone, [](Parser& p, const char*) { p.s.hostnames = true; }},
    {"y", Tail::kNone, [](Parser& p, const char*) { p.s.cmd |= CMD_YES; }},
    {"x", Tail::kName, [](Parser& p, const char* a) { p.exclude_switch(a); }},
    {"d", Tail::kNone,
     [](Parser& p, const char* a) {
       if (a[2]) p.unknown(a);
       else p.s.one_device = true;
     }},
    {"c", Tail::kNone,
     [](Parser& p, const char* a) {
       if (a[2]) p.unknown(a);
       else p.s.sha256 = true;
     }},
    {"os", Tail::kNone, nullptr},
    {"ol", Tail::kNone, nullptr},
    {"ot", Tail::kNone, nullptr},
    {"ott", Tail::kNone, nullptr},
    {"oj", Tail::kNone, nullptr},
    {"ov", Tail::kNone, nullptr},
    {"oh", Tail::kNone, nullptr},
};

// The switch whose letters the argument's begin with, the longest such;
// null for none.
static const SwitchForm* switch_of(const char* a) {
  const SwitchForm* best = nullptr;
  for (const SwitchForm& f : kSwitches) {
    size_t n = 0;
    while (f.letters[n] && lower(a[1 + n]) == f.letters[n]) n++;
    if (!f.letters[n] && (!best || n > std::strlen(best->letters))) best = &f;
  }
  return best;
}

void Parser::help() {
  s.cmd = CMD_HELP;
  s.fault = false;
  s.fault_text.clear();
  modes.clear();
}

void Parser::exclude_switch(const char* a) {
  // A pattern, as /fc takes a name.
  if (a[2]) s.exclude.push_back(host_text.size() > 2 ? host_text.substr(2) : cp866_to_utf8(a + 2));
  else fail("/x needs a pattern: /x.git, /x'*.tmp', /x/cache");
}

void Parser::one_switch(const char* a) {
  const SwitchForm* f = switch_of(a);
  if (f && f->apply) f->apply(*this, a);
  else unknown(a);
}

// Judges the letters of /o by the chosen mode.
void Parser::output_switch(const char* o) {
  char c3 = o[1] ? lower(o[2]) : '\0';
  char c4 = c3 ? lower(o[3]) : '\0';
  // A letter of some mode, but not of this one, is said to be so.
  auto not_here = [&](const char* mode) {
    if (c3 && std::strchr("sltjvh", c3)) fail(std::string(o) + " is not a switch of " + mode + " mode");
    else unknown(o);
  };
  switch (s.cmd & CMD_MODEMASK) {
    case CMD_INFO:
      if (c3 == 's') s.report = ReportChoice::kShort;
      else if (c3 == 'l') s.report = ReportChoice::kLong;
      else if (c3 == 'j') s.report = ReportChoice::kJson;
      else if (c3 == 'v') s.report = ReportChoice::kSfv;
      else if (c3 == 'h') {
        // The list is of the hashes: /c goes without saying.
        s.report = ReportChoice::kSha256;
        s.sha256 = true;
      } else {
        not_here("Info");
      }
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
        not_here("Test");
      }
      break;
    case CMD_CHECK:
    case CMD_EMBEDDED:
      // The verdicts as JSON Lines; the other letters change nothing here.
      if (c3 == 'j') s.report = ReportChoice::kJson;
      break;
    case CMD_SCAN:
    case CMD_DFF:
      if (c3 == 'j') s.report = ReportChoice::kJson;
      else if (c3 != 's' && c3 != 'l') not_here((s.cmd & CMD_MODEMASK) == CMD_SCAN ? "Scan" : "DFF");
      break;
    default: break;
  }
}

bool usage_switch(const char* a) {
  if (a[0] != '/') return false;
  const SwitchForm* f = switch_of(a);
  if (!f) return false;
  const char* tail = a + 1 + std::strlen(f->letters);
  switch (f->tail) {
    case Tail::kNone: return !*tail;
    case Tail::kNumber: return *tail && std::strspn(tail, "0123456789") == std::strlen(tail);
    case Tail::kName: return true;
    case Tail::kLetters:
      for (; *tail; tail++)
        if (!attr_of(*tail)) return false;
      return true;
  }
  return false;
}

std::vector<std::string> usage_switch_forms() {
  std::vector<std::string> forms;
  for (const SwitchForm& f : kSwitches) {
    std::string form = std::string("/") + f.letters;
    if (f.tail == Tail::kNumber) form += "8";
    if (f.tail == Tail::kName) form += "NAME";
    if (f.tail == Tail::kLetters)
      for (const auto& l : kAttrLetters) form += l.letter;
    forms.push_back(form);
  }
  return forms;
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
  walk_path(path, "\\/", [&](const std::string& comp, char, PathStep step) {
    if (step == PATH_NAME) parts.push_back(comp);
    else if (step == PATH_UP && !parts.empty()) parts.pop_back();
    return true;
  });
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
  if (dos_has_wildcards(a.named) || !(a.file[0] || a.ext[0])) return;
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
  if (s.hostnames && dos_has_wildcards(a.last)) s.hostmask = host_mask(a.last, host_typed);
  if (typed) settle_last_component(s, a, &start);
  if (start.size() > NAME_CHARS) {
    if ((s.cmd & CMD_MODEMASK) == CMD_TEST) return;
    // The catalogue stores the start path in 82 characters at most.
    s.fault = true;
    if (s.fault_text.empty()) s.fault_text = "Path too long: " + start;
    return;
  }
  std::snprintf(s.path_target, sizeof s.path_target, "%s", start.c_str());
}

// The TALVEN variable's words: split at blanks and tabs; a part in single
// or double quotes keeps its blanks, without the quotes.  False for a
// quote left open.
static bool split_words(const std::string& text, std::vector<std::string>* words) {
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words->push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words->push_back(word);
  return quote == 0;
}

static std::string mode_list(const std::vector<std::string>& modes) {
  std::string list;
  for (const std::string& m : modes) list += (list.empty() ? "" : " ") + m;
  return (modes.size() == 2 ? std::string("Two") : std::to_string(modes.size())) + " modes given: " + list;
}

void init(const std::vector<std::string>& args, Options& s, const std::string* defaults) {
  s = Options();
  // --help and --version, written so, outweigh everything else.
  for (size_t i = 1; i < args.size(); i++) {
    if (args[i] == "--help" || args[i] == "--version") {
      s.request = args[i] == "--help" ? HostRequest::kHelp : HostRequest::kVersion;
      return;
    }
  }
  Parser p(s);
  // The variable's words, read as if typed before the command line's.
  std::vector<std::string> words;
  if (defaults && !split_words(*defaults, &words)) {
    p.from_env = true;
    p.fail("Quote not closed: " + *defaults);
  }
  const size_t env_words = words.size();
  words.insert(words.end(), args.begin() + (args.empty() ? 0 : 1), args.end());
  int path_arg = -1, out_arg = -1;
  std::string path;
  for (size_t i = 0; i < words.size(); i++) {
    if (i == env_words) {
      p.from_env = false;
      p.env_modes = s.cmd & (CMD_INFO | CMD_SCAN | CMD_DFF | CMD_TEST | CMD_CHECK | CMD_EMBEDDED);
    } else if (i < env_words) {
      p.from_env = true;
    }
    const char* a = words[i].c_str();
    // A host path such as /home/me/photos names its directory by DOS path.
    std::string host;
    bool hostpath = a[0] == '/' && !usage_switch(a) && host_path_arg(words[i], &host);
    if (a[0] == '/' && !hostpath) {
      if (lower(a[1]) == 'o') {
        out_arg = static_cast<int>(i);
      } else {
        p.host_text = i < env_words ? cp866_to_utf8(words[i])
                                    : host_arg_text(i - env_words + 1, words[i]);
        p.one_switch(a);
      }
    } else if (p.from_env) {
      p.from_env = false;
      p.fail("Not a switch: " + words[i] + " (in TALVEN, which holds switches only)");
      p.from_env = true;
    } else if (path_arg < 0) {
      path_arg = static_cast<int>(i);
      path = hostpath ? host : words[i];
      if (s.cmd == CMD_HELP) s.cmd = 0;
    } else {
      p.fail("Two paths given: " + words[path_arg] + " " + words[i] +
             " (quote a mask so that the shell leaves it whole: '*.txt')");
    }
  }
  p.from_env = false;
  if (!(s.cmd & CMD_MODEMASK)) s.cmd |= CMD_INFO;
  // /o is judged by the mode, which a fault leaves unknown.
  if (out_arg >= 0 && !s.fault) {
    p.from_env = static_cast<size_t>(out_arg) < env_words;
    p.output_switch(words[out_arg].c_str());
    p.from_env = false;
  }
  if (!s.fault && (s.cmd & CMD_MODEMASK) == CMD_CHECK) {
    // The SFV file is named once: by /mc<file> or by the path argument.
    if (!s.sfv.empty() && path_arg >= 0) p.fail("Two SFV files given: " + s.sfv + " " + path);
    else if (s.sfv.empty() && path_arg < 0) p.fail("No SFV file given: /mc<file> or /mc <file>");
    if (s.sfv.empty()) s.sfv = path;
    path_arg = -1;
  }
  // Several modes at once show the usage text, as a fault does; asked for
  // with /? they are no fault.
  if (!s.fault && p.modes.size() > 1 && !(s.cmd & CMD_HELP)) s.fault_text = mode_list(p.modes);
  // Only the modes that start from a directory look at one: the usage
  // text and check mode (whose list names its own) need no start path.
  const uint16_t mode = s.cmd & CMD_MODEMASK;
  if (!s.fault && (mode == CMD_INFO || mode == CMD_SCAN || mode == CMD_DFF || mode == CMD_TEST ||
                   mode == CMD_EMBEDDED))
    start_path(s, path_arg >= 0 ? path.c_str() : nullptr,
               path_arg >= 0 ? host_arg_text(static_cast<size_t>(path_arg) - env_words + 1, words[path_arg])
                             : "");
  upcase(s.filemask);
  // A catalogue or log named by a host path is that file as typed; a DOS
  // name is upper-cased.
  if (!std::strchr(s.fn_rep, '/')) upcase(s.fn_rep);
  if (!std::strchr(s.fn_data, '/')) upcase(s.fn_data);
  upcase(s.path_target);
}

}  // namespace talven
