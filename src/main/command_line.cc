// Reading the command line: whole words compared byte for byte, no combined
// short options, anything else a directory. Giving a rule option drops the
// default --extensions (but -E and -w, which hold it) and, but for -f and
// -w, keeps the minimal set.

#include "main/command_line.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "base/quoted.h"
#include "base/utf8.h"
#include "main/option_words.h"

namespace glyphmender {

// GLYPHMENDER_VERSION has to be a string literal, since it is joined to its neighbours at compile
// time. The extern declaration in the header gives this constant external linkage, which a const
// at namespace scope would not have by itself.
const std::string_view kVersionLine = "glyphmender " GLYPHMENDER_VERSION "\n";

const std::string_view kUsageText =
    "Usage: glyphmender [-f or -m] [-e] [-u] [path]\n"
    "\n"
    "Defaults: --minimal --extensions ~/Pictures/collections\n"
    "\n"
    "Options:\n"
    "\t--full | -f: Replace all Microsoft reserved strings:\n"
    "\t\t<>:\"/\\|?*\n"
    "\t--minimal | -m: Replace a minimal set to make ext4 fuseblk work:\n"
    "\t\t:?|/\n"
    "\t--extensions | -e: Fix Twitter's mangled file extensions.\n"
    "\t--use-replacement-char | -r: Use \uFFFD instead of a Unicode homoglyph.\n"
    "\t--windows | -w: For a disk Windows or a desktop will read (NTFS, exFAT):\n"
    "\t\tthe full set, control characters, a trailing dot or space, device\n"
    "\t\tnames, every mangled extension, taken, twin and overlong names.\n"
    "\t--all-extensions | -E: Fix every mangled picture extension (:orig, _large,\n"
    "\t\t?name=small, ...), besides those -e fixes.\n"
    "\t--log FILE: Append a record of every rename to FILE.\n"
    "\t--undo FILE: Rename back what the record in FILE says was renamed.\n"
    "\t--dry-run | -n: List the renames and change nothing; read no answer.\n"
    "\t--version | -V: Print the version.\n"
    "At the question, Enter or end of input means yes; -n previews instead.\n";

namespace {

// Only a whole word matches, so "-fe" and "--FULL" give nothing, which the caller takes as a
// directory and not as an error.
std::optional<Option> option_named(std::string_view word) {
  for (const OptionWord& o : kOptionWords) {
    if (o.word == word) return o.option;
  }
  return std::nullopt;
}

bool names_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "--log=FILE": the option and FILE; nothing for any other word.
std::optional<std::pair<Option, std::string_view>> option_with_file(std::string_view word) {
  // The first equals sign splits the word, so "--log=a=b" names the file "a=b".
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::optional<Option> option = option_named(word.substr(0, equals));
  // An option that takes no file does not count here: "--full=1" gives nothing and ends up as a
  // directory name.
  if (!option || !takes_file(*option)) return std::nullopt;
  // FILE may be empty, as in "--log="; the caller rejects that.
  return std::pair{*option, word.substr(equals + 1)};
}

// What the words give, before anything is decided from it.
struct GivenWords {
  bool full = false;
  bool minimal = false;
  bool extensions = false;
  bool all_extensions = false;
  bool replacement = false;
  bool windows = false;
  bool dry_run = false;
  std::string directory;
  std::string log_file;
  std::string undo_file;

  bool any_rule() const {
    return full || minimal || extensions || all_extensions || replacement || windows;
  }
};

CommandLine ended(CommandLine::Action action, std::string_view word = {}) {
  CommandLine line;
  line.action = action;
  line.word = word;
  return line;
}

// Reads every word into `given`: nothing, or how the command line ends
// before every word is read (help, the version, a word that is not
// UTF-8, a file missing, a second directory).
std::optional<CommandLine> read_words(const std::vector<std::string_view>& words,
                                      GivenWords& given) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (!is_valid_utf8(word)) return ended(CommandLine::Action::NotUnicode, word);
    if (i == 0) continue;  // the program's own name
    std::optional<Option> option = option_named(word);
    // A file is the next word as it stands, even one that starts with "-",
    // or what follows "="; given twice, the last one counts.
    std::optional<std::string_view> file;
    if (const auto joined = option_with_file(word)) {
      option = joined->first;
      file = joined->second;
    } else if (option && takes_file(*option) && i + 1 < words.size()) {
      file = words[++i];
      if (!is_valid_utf8(*file)) return ended(CommandLine::Action::NotUnicode, *file);
    }
    if (option && takes_file(*option) && (!file || file->empty())) {
      return ended(CommandLine::Action::MissingFile, *option == Option::Log ? "--log" : "--undo");
    }
    if (!option) {
      if (given.directory.empty()) {
        // An empty word leaves the directory unset, so a later one is taken.
        given.directory = word;
        continue;
      }
      CommandLine line = ended(CommandLine::Action::UnknownArg, word);
      line.directory = std::move(given.directory);
      return line;
    }
    switch (*option) {
      case Option::Help:
        return ended(CommandLine::Action::Usage);
      case Option::Version:
        return ended(CommandLine::Action::Version);
      case Option::DryRun:
        given.dry_run = true;
        break;
      case Option::Full:
        given.full = true;
        break;
      case Option::Minimal:
        given.minimal = true;
        break;
      case Option::Extensions:
        given.extensions = true;
        break;
      case Option::AllExtensions:
        given.all_extensions = true;
        break;
      case Option::ReplacementChar:
        given.replacement = true;
        break;
      case Option::Windows:
        given.windows = true;
        break;
      case Option::Log:
        given.log_file = *file;
        break;
      case Option::Undo:
        given.undo_file = *file;
        break;
    }
  }
  return std::nullopt;
}

// The run the words ask for, or the conflict that keeps it from running.
CommandLine decide(GivenWords given) {
  // An undo's renames come from its record alone.
  if (!given.undo_file.empty() && (given.any_rule() || !given.directory.empty())) {
    return ended(CommandLine::Action::UndoConflict);
  }
  if (given.full && given.minimal) return ended(CommandLine::Action::Conflict);
  if (given.windows && given.minimal) return ended(CommandLine::Action::WindowsConflict);
  CommandLine line;
  RunSettings& settings = line.settings;
  settings.dry_run = given.dry_run;
  settings.log_file = std::move(given.log_file);
  settings.undo_file = std::move(given.undo_file);
  settings.base_directory = std::move(given.directory);
  NameRules& rules = settings.rules;
  // -E holds -e, and -w holds -E; no rule option at all means -m -e.
  rules.all_extensions = given.all_extensions || given.windows;
  rules.extensions = given.extensions || rules.all_extensions || !given.any_rule();
  // -e or -r alone keep the default minimal set; -w holds all of -f.
  rules.charset = given.windows ? CharacterSet::Windows
                  : given.full  ? CharacterSet::Full
                                : CharacterSet::Minimal;
  rules.use_replacement_char = given.replacement;
  return line;
}

}  // namespace

CommandLine read_command_line(const std::vector<std::string_view>& words) {
  GivenWords given;
  if (std::optional<CommandLine> end = read_words(words, given)) return std::move(*end);
  return decide(std::move(given));
}

PhaseResult<RunSettings> parse_command_line(const std::vector<std::string_view>& words,
                                            OutputChannel& out) {
  CommandLine line = read_command_line(words);
  switch (line.action) {
    case CommandLine::Action::Run:
      break;
    case CommandLine::Action::Usage:
      out.print(kUsageText);
      return RunEnd::with_status(ExitStatus::Success);
    case CommandLine::Action::Version:
      out.print(kVersionLine);
      return RunEnd::with_status(ExitStatus::Success);
    case CommandLine::Action::UnknownArg: {
      // "--dryrun DIR": the fault is in the word before DIR, taken for the
      // directory. One piece with the line above, as that line alone was.
      std::string rest = " - try --help.\n";
      if (line.directory.starts_with('-') && !names_directory(line.directory)) {
        rest.append("Note: ").append(render_quoted(line.directory));
        rest.append(" is not an option; see --help.\n");
      }
      out.print("Unknown arg ");
      out.print(render_quoted(line.word));
      out.print(rest);
      return RunEnd::with_status(ExitStatus::Failure);
    }
    case CommandLine::Action::Conflict:
      out.print(
          "-f or --full precludes the use of the -m or --minimal options for "
          "safety.\n");
      return RunEnd::with_status(ExitStatus::Failure);
    case CommandLine::Action::WindowsConflict:
      out.print(
          "-w or --windows precludes the use of the -m or --minimal options for "
          "safety.\n");
      return RunEnd::with_status(ExitStatus::Failure);
    case CommandLine::Action::MissingFile:
      out.print("Missing file after ");
      out.print(line.word);
      out.print(" - try --help.\n");
      return RunEnd::with_status(ExitStatus::Failure);
    case CommandLine::Action::UndoConflict:
      out.print(
          "--undo precludes the rule options (-f, -m, -w, -e, -E, -r) and a directory: the "
          "record says what to undo.\n");
      return RunEnd::with_status(ExitStatus::Failure);
    case CommandLine::Action::NotUnicode:
      return RunEnd::fatal("command-line argument is not valid UTF-8", render_quoted(line.word));
  }
  return std::move(line.settings);
}

}  // namespace glyphmender
