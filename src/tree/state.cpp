/*
 * Turns what is known of a figure into four lines of text and back, and decides from it whether
 * the figure must be converted again. The first three lines are the format, the tool's version and
 * the figure's path; decodeState builds them anew and compares them byte for byte before it reads
 * the numbers, kind and reason on the fourth. Text that fails any check gives no state, which
 * freshnessOf treats as a figure never seen, so damage costs a conversion and not a wrong answer.
 */
#include "tree/state.hpp"

#include <cinttypes>
#include <cstdio>

namespace figconv::tree {

namespace {
// Part of the compared start: when the fourth line's layout changes this must change too, or old
// states would be read by the new rules.
constexpr std::string_view StateHeader = "figtool batch state 2\n";
}

std::string_view toolVersion() { return FIGCONV_VERSION; }

std::string encodeState(const FigureState& state) {
  // Room enough: five 64-bit numbers of at most 20 characters, an int of 11, six spaces and the
  // final zero make 118.
  char numbers[200];
  std::snprintf(numbers, sizeof numbers,
                "%" PRId64 " %" PRId64 " %" PRId64 " %" PRIu64 " %d %" PRId64 " ",
                state.figureSize, state.figureModified, state.figureChanged, state.figureInode,
                state.status, state.streamSize);
  std::string text(StateHeader);
  text += toolVersion();
  text += '\n';
  text += state.listedPath;
  text += '\n';
  text += numbers;
  text += kindName(state.kind);
  text += ' ';
  // decodeState refuses an empty reason, so none is written as "-" and reads back as "-".
  text += state.reason.empty() ? "-" : state.reason;
  text += '\n';
  return text;
}

std::optional<FigureState> decodeState(std::string_view listedPath, std::string_view text) {
  std::string start(StateHeader);
  start += toolVersion();
  start += '\n';
  start += listedPath;
  start += '\n';
  // The newline at the end shows that the text is whole; a state cut off while being written lacks
  // it.
  if (text.size() <= start.size() || text.compare(0, start.size(), start) != 0 ||
      text.back() != '\n') {
    return std::nullopt;
  }
  const std::string rest(text.substr(start.size()));
  FigureState state;
  state.listedPath = std::string(listedPath);
  char kind[32] = {};
  int consumed = 0;
  // %31s leaves room for the zero in kind, and %n is not counted, hence 7. The space before %n
  // also skips a newline, so "ok\n" with no reason leaves nothing and is refused below.
  if (std::sscanf(rest.c_str(),
                  "%" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNu64 " %d %" SCNd64 " %31s %n",
                  &state.figureSize, &state.figureModified, &state.figureChanged,
                  &state.figureInode, &state.status, &state.streamSize, kind, &consumed) != 7 ||
      consumed <= 0) {
    return std::nullopt;
  }
  const std::optional<FigureKind> named = kindNamed(kind);
  if (!named || state.status < -1 || state.status > 255) return std::nullopt;
  state.kind = *named;
  state.reason = rest.substr(static_cast<std::size_t>(consumed));
  if (state.reason.empty() || state.reason.back() != '\n') return std::nullopt;
  state.reason.pop_back();
  // The reason is one word: "a b", or a further line after it, is refused.
  if (state.reason.empty() || state.reason.find_first_of(" \t\r\n") != std::string::npos) {
    return std::nullopt;
  }
  return state;
}

std::string_view freshnessName(Freshness freshness) {
  switch (freshness) {
    case Freshness::upToDate: return "up_to_date";
    case Freshness::fresh: return "new";
    case Freshness::changed: return "changed";
    case Freshness::failedBefore: return "failed_before";
    case Freshness::forced: return "forced";
  }
  return "";
}

Freshness freshnessOf(const std::optional<FigureState>& state, const FileStamp& figure,
                      const std::optional<FileStamp>& output) {
  if (!state) return Freshness::fresh;
  // Asked before the stamps, so a figure that failed is tried again even when its file has not
  // changed.
  if (state->kind == FigureKind::notRead || state->kind == FigureKind::skipped ||
      state->status < 0 || state->streamSize < 0) {
    return Freshness::failedBefore;
  }
  if (state->figureSize != figure.size || state->figureModified != figure.modified ||
      state->figureChanged != figure.changed || state->figureInode != figure.inode) {
    return Freshness::changed;
  }
  if (!output || output->type != EntryType::file || output->size != state->streamSize) {
    return Freshness::changed;
  }
  return Freshness::upToDate;
}

}  // namespace figconv::tree
