#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/output_channel.h"
#include "frame/run_end.h"
#include "main/run_settings.h"

namespace glyphmender {

// The usage text: its first eleven lines, then a line or two per option
// added since.
extern const std::string_view kUsageText;
// What --version prints: "glyphmender VERSION" and a line break, VERSION
// the project's own, from the build.
extern const std::string_view kVersionLine;

// What the command line asks for, read without acting on it.
struct CommandLine {
  enum class Action {
    Run,              // go ahead with `settings`
    Usage,            // print the usage text, status 0
    Version,          // print the version, status 0
    UnknownArg,       // a second directory argument (`word`), status 1
    Conflict,         // --full together with --minimal, status 1
    WindowsConflict,  // --windows together with --minimal, status 1
    NotUnicode,       // `word` is not valid UTF-8, fatal stop
    MissingFile,      // the option `word` without its file, status 1
    UndoConflict,     // --undo with a rule option or a directory, status 1
  };
  Action action = Action::Run;
  RunSettings settings;
  std::string word;
  std::string directory;  // UnknownArg: the word taken as the directory before it
};

// Reads the words (the program's own name first) left to right; the first
// word that ends the reading decides the action.
CommandLine read_command_line(const std::vector<std::string_view>& words);

// Reads the command line and acts on everything but Run: prints the usage
// text or the rejection to `out` and says how the run ends, or hands back
// the fatal stop for a word that is not UTF-8.
PhaseResult<RunSettings> parse_command_line(const std::vector<std::string_view>& words,
                                            OutputChannel& out);

}  // namespace glyphmender
