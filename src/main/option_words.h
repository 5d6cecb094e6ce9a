#pragma once

#include <array>
#include <string_view>

namespace glyphmender {

enum class Option {
  Help,
  Full,
  Minimal,
  Extensions,
  AllExtensions,
  ReplacementChar,
  Windows,
  Log,
  Undo,
  DryRun,
  Version,
};

// The options that take the next word (or what follows "=") as a file.
inline constexpr bool takes_file(Option option) {
  return option == Option::Log || option == Option::Undo;
}

struct OptionWord {
  std::string_view word;
  Option option;
};

// Every word the command line takes as an option, compared byte for byte.
// The parser reads this table; so do the tests of the usage text, the
// manual page and the bash completion, which must name every word. Long and
// short forms of one option stand side by side.
inline constexpr auto kOptionWords = std::to_array<OptionWord>({
    {"--help", Option::Help},
    {"-h", Option::Help},
    {"help", Option::Help},
    {"--full", Option::Full},
    {"-f", Option::Full},
    {"--minimal", Option::Minimal},
    {"-m", Option::Minimal},
    {"--extensions", Option::Extensions},
    {"-e", Option::Extensions},
    {"--all-extensions", Option::AllExtensions},
    {"-E", Option::AllExtensions},
    {"--use-replacement-char", Option::ReplacementChar},
    {"-r", Option::ReplacementChar},
    {"--windows", Option::Windows},
    {"-w", Option::Windows},
    {"--log", Option::Log},
    {"--undo", Option::Undo},
    {"--dry-run", Option::DryRun},
    {"-n", Option::DryRun},
    {"--version", Option::Version},
    {"-V", Option::Version},
});

}  // namespace glyphmender
