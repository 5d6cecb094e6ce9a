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
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::optional<Option> option = option_named(word.substr(0, equals));
  if (!option || !takes_file(*option)) return std::nullopt;
  return std::pair{*option, word.substr(equals + 1)};
}

}  // namespace

CommandLine read_command_line(const std::vector<std::string_view>& words) {
  bool full = false;
  bool minimal = false;
  bool extensions = false;
  bool all_extensions = false;
  bool replacement = false;
  bool windows = false;
  std::string directory;

  CommandLine result;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (!is_valid_utf8(word)) {
      result.action = CommandLine::Action::NotUnicode;
      result.word = word;
      return result;
    }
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
      if (!is_valid_utf8(*file)) {
        result.action = CommandLine::Action::NotUnicode;
        result.word = *file;
        return result;
      }
    }
    if (option && takes_file(*option) && (!file || file->empty())) {
      result.action = CommandLine::Action::MissingFile;
      result.word = *option == Option::Log ? "--log" : "--undo";
      return result;
    }
    if (!option) {
      if (directory.empty()) {
        // An empty word leaves the directory unset, so a later one is taken.
        directory = word;
        continue;
      }
      result.action = CommandLine::Action::UnknownArg;
      result.word = word;
      result.directory = std::move(directory);
      return result;
    }
    switch (*option) {
      case Option::Help:
        result.action = CommandLine::Action::Usage;
        return result;
      case Option::Version:
        result.action = CommandLine::Action::Version;
        return result;
      case Option::DryRun:
        result.settings.dry_run = true;
        break;
      case Option::Full:
        full = true;
        break;
      case Option::Minimal:
        minimal = true;
        break;
      case Option::Extensions:
        extensions = true;
        break;
      case Option::AllExtensions:
        all_extensions = true;
        break;
      case Option::ReplacementChar:
        replacement = true;
        break;
      case Option::Windows:
        windows = true;
        break;
      case Option::Log:
        result.settings.log_file = *file;
        break;
      case Option::Undo:
        result.settings.undo_file = *file;
        break;
    }
  }

  const bool no_option =
      !full && !minimal && !extensions && !all_extensions && !replacement && !windows;
  // An undo's renames come from its record alone.
  if (!result.settings.undo_file.empty() && (!no_option || !directory.empty())) {
    result.action = CommandLine::Action::UndoConflict;
    return result;
  }
  if (full && minimal) {
    result.action = CommandLine::Action::Conflict;
    return result;
  }
  if (windows && minimal) {
    result.action = CommandLine::Action::WindowsConflict;
    return result;
  }
  result.settings.base_directory = std::move(directory);
  NameRules& rules = result.settings.rules;
  // -E holds -e, and -w holds -E.
  rules.all_extensions = all_extensions || windows;
  rules.extensions = extensions || rules.all_extensions || no_option;
  // -e or -r alone keep the default minimal set; -w holds all of -f.
  rules.charset = windows ? CharacterSet::Windows
                  : full  ? CharacterSet::Full
                          : CharacterSet::Minimal;
  rules.use_replacement_char = replacement;
  return result;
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
