/*
 * Builds the value checks and message texts that command lines share, on top of CLI11. Each check
 * returns an empty string for a value it takes, or a refusal that starts with Wants. CLI11 carries
 * that refusal in a ParseError, where mistakeText finds the same words again, so checks and
 * mistakeText must go on sharing that constant.
 */
#include "figtool/options.hpp"

#include <cctype>
#include <sstream>

namespace figtool {

namespace {

// The words that begin what a check of ours says of a value it refuses.
constexpr std::string_view Wants = "wants ";

}  // namespace

CLI::Validator numberFrom(unsigned low, unsigned high) {
  const std::string wanted = "a number from " + std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [low, high, wanted](std::string& text) -> std::string {
        // At most nine digits, leading zeros included: 999999999 fits 32 bits, so std::stoul
        // cannot throw below. A sign, a blank or an empty text fails here too.
        bool digits = !text.empty() && text.size() <= 9;
        for (const char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) {
          const unsigned long value = std::stoul(text);
          if (value >= low && value <= high) return {};
        }
        return std::string(Wants) + wanted + ", not " + text;
      },
      "");
}

CLI::Validator oneOf(const std::vector<std::string>& words) {
  std::string wanted;
  for (std::size_t k = 0; k < words.size(); ++k) {
    // Three words become "auto, utf8 or cp932", two become "auto or utf8".
    wanted += k == 0 ? "" : k + 1 == words.size() ? " or " : ", ";
    wanted += words[k];
  }
  return CLI::Validator(
      [words, wanted](std::string& text) -> std::string {
        for (const std::string& word : words) {
          if (word == text) return {};
        }
        return std::string(Wants) + wanted + ", not " + text;
      },
      "");
}

CLI::Validator valueCheck(std::string wanted, bool (*ok)(const std::string&)) {
  return CLI::Validator(
      [wanted, ok](std::string& text) -> std::string {
        return ok(text) ? std::string() : std::string(Wants) + wanted + ", not " + text;
      },
      "");
}

void addArchiveOptions(CLI::App& command, std::string& names, std::uint64_t& limit) {
  command
      .add_option("--archive-names", names,
                  "How the names of an archive's members without a declared encoding are read: "
                  "auto (UTF-8 when valid, else code page 932), utf8 or cp932")
      ->type_name("auto|utf8|cp932")
      ->check(oneOf({"auto", "utf8", "cp932"}));
  command
      .add_option("--archive-limit", limit,
                  "The most bytes decompressed from one archive (default 64 GiB)")
      ->type_name("BYTES")
      ->check(CLI::PositiveNumber);
}

void endHelpWith(CLI::App& command, const std::string& statuses) {
  // Filled to lines of at most 78 columns.
  std::string text;
  std::size_t width = 0;
  std::istringstream words("Exit status: " + statuses);
  for (std::string word; words >> word;) {
    // The 1 is the blank before the word: at width 70 a 7-letter word still fits (78), an 8-letter
    // one starts a new line. A word longer than 78 stands whole on its own line.
    if (width > 0 && width + 1 + word.size() > 78) {
      text += "\n";
      width = 0;
    } else if (width > 0) {
      text += " ";
      ++width;
    }
    text += word;
    width += word.size();
  }
  command.footer(text + "\nSee figtool(1).");
}

std::string mistakeText(const CLI::ParseError& error) {
  std::string text = error.what();
  // A check of ours: "--jobs: wants ..." reads "--jobs wants ...".
  const std::string ours = ": " + std::string(Wants);
  // Erases one character, the colon; the blank after it stays. Other CLI11 messages lack ": wants
  // " and pass unchanged.
  if (const std::size_t at = text.find(ours); at != std::string::npos) text.erase(at, 1);
  return text;
}

}  // namespace figtool
