// What the subcommands' command lines share: checks of values that say what
// was wanted in figtool's words, the end of each --help, and the words of a
// mistake in the arguments.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace figtool {

// A whole number from low to high, for an option's value.
CLI::Validator numberFrom(unsigned low, unsigned high);

// One of the words, for an option's value.
CLI::Validator oneOf(const std::vector<std::string>& words);

// A check of a value: ok returns true for the values it takes; wanted says
// what it wants ("K/N with 1 <= K <= N"), in the message for any other
// value. Each check leaves --help to the option's own words.
CLI::Validator valueCheck(std::string wanted, bool (*ok)(const std::string&));

// Ends the subcommand's --help with its exit statuses and the manual page.
// --archive-names and --archive-limit: how an archive's member names are
// read, and the most bytes decompressed from one archive.
void addArchiveOptions(CLI::App& command, std::string& names, std::uint64_t& limit);

void endHelpWith(CLI::App& command, const std::string& statuses);

// The line that tells of a mistake in the arguments, without the
// subcommand's name: for a value that a check refused, "--jobs wants a
// number from 0 to 1024, not abc".
std::string mistakeText(const CLI::ParseError& error);

}  // namespace figtool
