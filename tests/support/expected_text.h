#pragma once

// What the program prints, as the tests expect it: each text written once
// here, so a test never carries its own copy.

#include <cstddef>
#include <string>

namespace glyphmender::testing {

// The usage text: the eleven lines every version prints as they stand, then
// the lines of the options added since.
inline const std::string kUsageFirstElevenLines =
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
    "\t--use-replacement-char | -r: Use \xEF\xBF\xBD instead of a Unicode homoglyph.\n";
inline const std::string kUsage =
    kUsageFirstElevenLines +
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
inline const std::string kUndoConflict =
    "--undo precludes the rule options (-f, -m, -w, -e, -E, -r) and a directory: the record "
    "says what to undo.\n";

inline const std::string kFullConflict =
    "-f or --full precludes the use of the -m or --minimal options for safety.\n";
inline const std::string kWindowsConflict =
    "-w or --windows precludes the use of the -m or --minimal options for safety.\n";

inline const std::string kBanner = "Scanning for files to fix\u2026\n";
inline const std::string kNothingToDo = "Nothing to do.\n";
inline const std::string kDone = "\nDone.\n";

// "a\"b" for a"b: the quoted form of a plain path in messages.
inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The note after the banner for a base that names a directory literally
// but is read as a pattern.
inline std::string pattern_note(const std::string& text, const std::string& escaped) {
  return "Note: " + quoted(text) + " is read as a pattern; for the directory of that name write " +
         quoted(escaped) + ".\n";
}

// The notes after the banner for a base, no pattern, that is no directory,
// and for one that looks like an option.
inline std::string not_a_directory_note(const std::string& text) {
  return "Note: " + quoted(text) + " is not a directory; nothing was scanned.\n";
}
inline std::string not_an_option_note(const std::string& text) {
  return "Note: " + quoted(text) +
         " is not an option, and no directory of that name exists; see --help.\n";
}

// One listed pair: quoted old path, " →", quoted new path, an empty line.
inline const std::string kPairArrow = " \u2192\n";
inline std::string listed(const std::string& old_path, const std::string& new_path) {
  return quoted(old_path) + kPairArrow + quoted(new_path) + "\n\n";
}

// The question before the renames, as a terminal shows it; and as printed,
// with the empty line before it and the line break after it.
inline const std::string kAnswers = "(Y/n/Yes/no)";
inline std::string question(std::size_t total) {
  return "Clean " + std::to_string(total) + " files? " + kAnswers;
}
inline std::string prompt(std::size_t total) {
  std::string text = "\n";
  text += question(total);
  text += "\n";
  return text;
}

// The progress report after `done` renames of `total`, and how each starts.
inline const std::string kProgressStart = "\rCleaning ";
inline std::string progress(std::size_t done, std::size_t total) {
  std::string text = kProgressStart;
  text.append(std::to_string(done)).append("/").append(std::to_string(total)).append(" ");
  return text;
}

// An undo's banner, its question as printed, and its progress report.
inline std::string undo_banner(const std::string& record) {
  return "Undoing renames from " + quoted(record) + "\u2026\n";
}
inline std::string undo_prompt(std::size_t total) {
  std::string text = "\nUndo ";
  text.append(std::to_string(total)).append(" renames? ").append(kAnswers).append("\n");
  return text;
}
inline std::string undo_progress(std::size_t done, std::size_t total) {
  std::string text = "\rUndoing ";
  text.append(std::to_string(done)).append("/").append(std::to_string(total)).append(" ");
  return text;
}

// The failure lines of the rename phase that tests meet most.
inline const std::string kRenameFailed = "Rename failed: ";
inline const std::string kNotFound =
    kRenameFailed + "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";
inline const std::string kExists =
    kRenameFailed + "Os { code: 17, kind: AlreadyExists, message: \"File exists\" }\n";
inline const std::string kDenied =
    kRenameFailed + "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n";

// A directory the walk could not list.
inline const std::string kWalkErrorStart = "i/o error: WalkError { path: ";
inline std::string walk_error(const std::string& path, int code, const std::string& kind,
                              const std::string& message) {
  return kWalkErrorStart + quoted(path) + ", error: Os { code: " + std::to_string(code) +
         ", kind: " + kind + ", message: " + quoted(message) + " } }\n";
}

}  // namespace glyphmender::testing
