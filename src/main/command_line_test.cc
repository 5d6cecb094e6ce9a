/*
 * Checks how command-line words become either a run's settings or an early end, mostly through
 * read_command_line, which reports its decision as a value and prints nothing. Two tables of rows
 * cover the settings and the actions, and later tests cover file arguments, the program name and
 * the usage text. Reading goes left to right and can end at a word, while conflicts between
 * options are judged only once every word is read, so several rows fix which outcome wins. The
 * option table is walked as well, so the usage text and the reader are both held to its words.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include "main/option_words.h"
#include "support/expected_text.h"

namespace glyphmender {
namespace {

using Action = CommandLine::Action;

// Puts a valid program name in front, because the reader checks the first word for UTF-8 and then
// skips it. The vector is taken by value, so a row's own words stay as they are for the trace and
// later checks.
CommandLine read(std::vector<std::string_view> words) {
  words.insert(words.begin(), "glyphmender");
  return read_command_line(words);
}

// Rule options change each other's defaults. With no words the minimal set and the extension fix
// both apply; "-r" alone counts as a rule option, so it turns the extension fix off but leaves the
// minimal set.
TEST(CommandLine, SettingsForEachCombination) {
  struct Row {
    std::vector<std::string_view> words;
    CharacterSet charset;
    bool extensions;
    bool replacement;
    // Defaults to false so that only rows with -E or -w need to give it.
    bool all_extensions = false;
  };
  // Where -f and -w meet, the Windows set wins in either order, since the choice is made from
  // flags after reading.
  const Row rows[] = {
      {{}, CharacterSet::Minimal, true, false},
      {{"-m"}, CharacterSet::Minimal, false, false},
      {{"-m", "-e"}, CharacterSet::Minimal, true, false},
      {{"-f"}, CharacterSet::Full, false, false},
      {{"-f", "-e", "-r"}, CharacterSet::Full, true, true},
      {{"-m", "-r"}, CharacterSet::Minimal, false, true},
      {{"-e"}, CharacterSet::Minimal, true, false},
      {{"-r"}, CharacterSet::Minimal, false, true},
      {{"-e", "-r"}, CharacterSet::Minimal, true, true},
      {{"--full", "--extensions", "--use-replacement-char"}, CharacterSet::Full, true, true},
      {{"--minimal", "--minimal"}, CharacterSet::Minimal, false, false},
      {{"-E"}, CharacterSet::Minimal, true, false, true},
      {{"-e", "--all-extensions"}, CharacterSet::Minimal, true, false, true},
      {{"-f", "-E"}, CharacterSet::Full, true, false, true},
      {{"-m", "-E", "-r"}, CharacterSet::Minimal, true, true, true},
      // -w holds -E.
      {{"-w"}, CharacterSet::Windows, true, false, true},
      {{"-w", "-e"}, CharacterSet::Windows, true, false, true},
      {{"-w", "-r"}, CharacterSet::Windows, true, true, true},
      {{"-w", "-f"}, CharacterSet::Windows, true, false, true},
      {{"-f", "--windows", "-e", "-r"}, CharacterSet::Windows, true, true, true},
      {{"-w", "-w"}, CharacterSet::Windows, true, false, true},
  };
  for (const Row& row : rows) {
    std::string name;
    for (auto w : row.words) name += std::string(w) + " ";
    SCOPED_TRACE(name);
    const CommandLine line = read(row.words);
    // An assertion, not an expectation: the settings mean something only when the action is Run.
    ASSERT_EQ(line.action, Action::Run);
    EXPECT_EQ(line.settings.rules.charset, row.charset);
    EXPECT_EQ(line.settings.rules.extensions, row.extensions);
    EXPECT_EQ(line.settings.rules.all_extensions, row.all_extensions);
    EXPECT_EQ(line.settings.rules.use_replacement_char, row.replacement);
    // No row names a directory, and the reader fills in no default path.
    EXPECT_EQ(line.settings.base_directory, "");
  }
}

TEST(CommandLine, ActionsAndWords) {
  struct Row {
    const char* name;
    std::vector<std::string_view> words;
    Action action;
    // For MissingFile this is the option's bare name, so "--log=" is reported as "--log".
    std::string word;
    // Compared only for rows that end in Run; the row with "a" and "b" leaves it blank although
    // the reader does keep "a".
    std::string directory;
  };
  // The rows also fix precedence. "-f -m a b" stops at "b" as UnknownArg before the conflict
  // between -f and -m is looked at, and "-h" ends the reading before the ill-formed word after it
  // is checked.
  const Row rows[] = {
      {"directory", {"pics"}, Action::Run, "", "pics"},
      {"empty word then directory", {"", "pics"}, Action::Run, "", "pics"},
      {"dash word is a directory", {"-x"}, Action::Run, "", "-x"},
      {"upper case is a directory", {"--FULL"}, Action::Run, "", "--FULL"},
      {"combined shorts are a directory", {"-fe"}, Action::Run, "", "-fe"},
      {"-u is a directory", {"-u"}, Action::Run, "", "-u"},
      {"usage", {"help"}, Action::Usage, "", ""},
      {"usage after directory", {"a", "-h"}, Action::Usage, "", ""},
      {"usage before conflict", {"-f", "-m", "--help"}, Action::Usage, "", ""},
      {"second directory", {"a", "b", "--help"}, Action::UnknownArg, "b", ""},
      {"empty second word", {"a", ""}, Action::UnknownArg, "", ""},
      {"second directory before conflict", {"-f", "-m", "a", "b"}, Action::UnknownArg, "b", ""},
      {"conflict", {"-m", "a", "--full"}, Action::Conflict, "", ""},
      {"windows conflict", {"-m", "-w"}, Action::WindowsConflict, "", ""},
      {"log without a file", {"pics", "--log"}, Action::MissingFile, "--log", ""},
      {"log with an empty file", {"--log=", "pics"}, Action::MissingFile, "--log", ""},
      {"log takes a dash word", {"--log", "-f", "pics"}, Action::Run, "", "pics"},
      {"log takes a help word", {"--log", "--help"}, Action::Run, "", ""},
      {"undo without a file", {"--undo"}, Action::MissingFile, "--undo", ""},
      {"undo with an empty file", {"--undo", ""}, Action::MissingFile, "--undo", ""},
      {"undo with a rule option", {"--undo", "rec", "-e"}, Action::UndoConflict, "", ""},
      {"undo with a directory", {"pics", "--undo=rec"}, Action::UndoConflict, "", ""},
      {"undo with a log", {"--undo=rec", "--log", "rec2"}, Action::Run, "", ""},
      {"missing file before conflict", {"-f", "-m", "--log"}, Action::MissingFile, "--log", ""},
      {"other equals words are directories", {"--full=1"}, Action::Run, "", "--full=1"},
      {"full conflict before windows conflict", {"-w", "-m", "-f"}, Action::Conflict, "", ""},
      {"not unicode", {"-f", "\xC0\xAF"}, Action::NotUnicode, "\xC0\xAF", ""},
      {"usage before not unicode", {"-h", "\xFF"}, Action::Usage, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandLine line = read(row.words);
    EXPECT_EQ(line.action, row.action);
    EXPECT_EQ(line.word, row.word);
    // A rejected second directory leaves the first one in the line's own directory field, not in
    // the settings, so this comparison holds for Run alone.
    if (row.action == Action::Run) {
      EXPECT_EQ(line.settings.base_directory, row.directory);
    }
  }
}

// Traced: "--log" takes "-r" as its file, "--log=a=b" splits at the first equals sign and replaces
// it with "a=b", and "--undo" takes the last "--log".
TEST(CommandLine, FilesAreTakenAsTheyStandAndTheLastOneCounts) {
  CommandLine line = read({"--log", "-r", "--log=a=b", "--undo", "--log"});
  ASSERT_EQ(line.action, Action::Run);
  EXPECT_EQ(line.settings.log_file, "a=b");
  EXPECT_EQ(line.settings.undo_file, "--log");
  // Had "-r" been read as an option, the undo would have ended in UndoConflict.
  EXPECT_FALSE(line.settings.rules.use_replacement_char);
  // The reader steps past a file word as it takes it, so that word needs its own UTF-8 check.
  line = read({"--log", "\xFF"});
  EXPECT_EQ(line.action, Action::NotUnicode);
  EXPECT_EQ(line.word, "\xFF");
}

TEST(CommandLine, ProgramNameMustBeUnicodeToo) {
  // Calls the reader directly, since the helper would put a valid name first.
  const CommandLine line = read_command_line({"glyph\xFF"});
  EXPECT_EQ(line.action, Action::NotUnicode);
}

// The first eleven lines stand as they always have; every option added since
// gets its own lines after them.
TEST(CommandLine, UsageTextKeepsItsElevenLinesAndNamesEveryOption) {
  const std::string usage(kUsageText);
  EXPECT_EQ(usage, testing::kUsage);
  // One piece that the channel buffers, so that a reader gone from the
  // start still leaves the usage with status 0 and nothing said of it.
  EXPECT_LT(usage.size(), OutputChannel::kCapacity);
  // Must hold before the substr below, which throws when its start lies past the end of the text.
  ASSERT_TRUE(usage.starts_with(testing::kUsageFirstElevenLines));
  const std::string added = usage.substr(testing::kUsageFirstElevenLines.size());
  // Each option as "\t--long | -s:", in the table's words; those added since
  // the first eleven lines only after them.
  const auto in_first_lines = [](Option o) {
    return o == Option::Full || o == Option::Minimal || o == Option::Extensions ||
           o == Option::ReplacementChar;
  };
  // Looks at neighbouring entries: two with the same option form a long and short pair, checked
  // together and then both stepped over.
  for (std::size_t i = 0; i + 1 < kOptionWords.size(); ++i) {
    const OptionWord& long_word = kOptionWords[i];
    const OptionWord& short_word = kOptionWords[i + 1];
    if (takes_file(long_word.option)) {
      std::string entry = "\t";
      entry.append(long_word.word).append(" FILE:");
      EXPECT_NE(added.find(entry), std::string::npos) << entry;
      continue;
    }
    // Help has no entry of its own in the usage text.
    if (long_word.option == Option::Help || long_word.option != short_word.option) continue;
    std::string entry = "\t";
    entry.append(long_word.word).append(" | ").append(short_word.word).append(":");
    SCOPED_TRACE(entry);
    EXPECT_NE((in_first_lines(long_word.option) ? usage : added).find(entry), std::string::npos);
    ++i;
  }
}

// Each word of the table is read as its option, wherever it stands.
TEST(CommandLine, EveryTableWordIsItsOption) {
  for (const OptionWord& o : kOptionWords) {
    SCOPED_TRACE(std::string(o.word));
    if (takes_file(o.option)) {
      // No directory is given here, because one beside --undo would be a conflict.
      const CommandLine line = read({o.word, "record"});
      ASSERT_EQ(line.action, Action::Run);
      EXPECT_EQ(line.settings.log_file, o.option == Option::Log ? "record" : "");
      EXPECT_EQ(line.settings.undo_file, o.option == Option::Undo ? "record" : "");
      continue;
    }
    // The option comes after a directory, which shows that a directory word does not end option
    // reading.
    const CommandLine line = read({"dir", o.word});
    if (o.option == Option::Help || o.option == Option::Version) {
      EXPECT_EQ(line.action, o.option == Option::Help ? Action::Usage : Action::Version);
      continue;
    }
    EXPECT_EQ(line.settings.dry_run, o.option == Option::DryRun);
    ASSERT_EQ(line.action, Action::Run);
    EXPECT_EQ(line.settings.base_directory, "dir");
    EXPECT_EQ(line.settings.rules.charset == CharacterSet::Full, o.option == Option::Full);
    EXPECT_EQ(line.settings.rules.charset == CharacterSet::Windows, o.option == Option::Windows);
    // -w switches on every extension fix, and that in turn implies the basic one.
    const bool all_extensions = o.option == Option::AllExtensions || o.option == Option::Windows;
    // --dry-run is no rule option: the defaults stand.
    const bool defaults = o.option == Option::DryRun;
    EXPECT_EQ(line.settings.rules.extensions,
              o.option == Option::Extensions || all_extensions || defaults);
    EXPECT_EQ(line.settings.rules.all_extensions, all_extensions);
    EXPECT_EQ(line.settings.rules.use_replacement_char, o.option == Option::ReplacementChar);
  }
}

}  // namespace
}  // namespace glyphmender
