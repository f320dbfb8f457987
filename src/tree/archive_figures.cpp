/*
 * Walks an archive's members and hands each figure to a visitor, either with its bytes or as a row
 * that says why it has none. forEachArchiveFigure drives this: for a tar, or when a survey is
 * wanted, it runs surveyHeaders first, then rewinds and opens a second reader for the data. Every
 * pass shares the descriptor's one file offset, so each must start from a rewind. A figure with
 * bytes can then go through inspectArchiveFigure, whose report archiveFigureJson merges with the
 * archive's names; a row goes to archiveFigureJson with a null report.
 */
#include "tree/archive_figures.hpp"

#include <unistd.h>

#include <map>
#include <utility>

#include "driver/run.hpp"
#include "platform/captured_output.hpp"
#include "platform/host_system.hpp"
#include "report/code_page.hpp"
#include "tree/names.hpp"

namespace figconv::tree {

namespace {

// The name's last byte string of a member, less a folder's separators.
std::string_view lastName(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '/' || bytes.back() == '\\')) bytes.remove_suffix(1);
  // Inner separators stay, so "a/b.fgz/" gives "a/b.fgz"; that is enough for a test of the ending.
  return bytes;
}

bool rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

// The archive's headers alone: the ordinal of the last member of each path
// (a tar's later member of a path replaces the earlier one), and, with
// survey, what ArchiveSurvey holds.
std::map<std::string, std::uint64_t> surveyHeaders(int fd, const ArchiveOptions& options,
                                                   ArchiveSurvey* survey) {
  std::map<std::string, std::uint64_t> last;
  std::string why;
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::open(fd, options, why);
  // The reason is dropped here because the caller opens the archive again and reports its own.
  if (!reader) return last;
  std::vector<std::pair<std::string, std::uint64_t>> figures;
  while (std::optional<ArchiveMember> member = reader->next()) {
    if (!member->path.reason.empty()) continue;
    // Overwriting leaves the highest ordinal: "a.fgz" at 0 and 4 ends as 4. Members of every type
    // count, so a later link or folder also displaces an earlier file of that path.
    last[member->path.path] = member->ordinal;
    if (survey == nullptr) continue;
    const std::vector<std::string>& components = member->path.components;
    std::string folder;
    for (std::size_t at = 0; at < components.size(); ++at) {
      // The last component of a non-folder is its file name: the file "a/b/c.fgz" adds "a/" and
      // "a/b/" only.
      if (at + 1 == components.size() && member->type != MemberType::folder) break;
      folder += components[at] + "/";
      survey->folders.insert(folder);
    }
    if (member->type == MemberType::file && isFigureFileName(lastName(member->nameBytes))) {
      figures.emplace_back(member->path.path, member->ordinal);
    }
  }
  if (survey != nullptr) {
    const bool tar = reader->format() == ArchiveFormat::tar;
    for (auto& figure : figures) {
      // This waits until all headers are read, since a later member may still replace an earlier
      // one. at() finds every path because the loop stored it before listing the figure.
      if (!tar || last.at(figure.first) == figure.second) survey->figures.push_back(figure);
    }
  }
  return last;
}

// reason must not view into the member passed in, whose strings have been moved by the time it is
// copied.
ArchiveFigure rowOf(ArchiveMember member, FigureKind kind, std::string_view reason) {
  ArchiveFigure figure;
  figure.path = member.path.reason.empty() ? member.path.path : member.nameBytes;
  figure.member = std::move(member);
  figure.kind = kind;
  figure.reason = std::string(reason);
  return figure;
}

}  // namespace

bool isArchive(int fd) {
  std::string why;
  const bool archive = ArchiveReader::open(fd, ArchiveOptions{}, why) != nullptr;
  // rewind comes first so that the offset is reset even when the file is no archive.
  return rewind(fd) && archive;
}

bool forEachArchiveFigure(int fd, const ArchiveOptions& options, const ArchiveFigureVisitor& visit,
                          std::string& why, const ArchiveSurveyVisitor& surveyed) {
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::open(fd, options, why);
  if (!reader) return false;
  std::map<std::string, std::uint64_t> last;
  const bool tar = reader->format() == ArchiveFormat::tar;
  if (tar || surveyed) {
    reader.reset();
    if (!rewind(fd)) {
      why = "cannot read the archive again from its start";
      return false;
    }
    ArchiveSurvey survey;
    last = surveyHeaders(fd, options, surveyed ? &survey : nullptr);
    // Outside a tar, equal paths are separate figures; with the map empty, the lookup below drops
    // none of them.
    if (!tar) last.clear();
    if (surveyed) surveyed(survey);
    if (!rewind(fd) || !(reader = ArchiveReader::open(fd, options, why))) return false;
  }
  bool endTold = false;
  while (std::optional<ArchiveMember> next = reader->next()) {
    ArchiveMember& member = *next;
    if (member.type == MemberType::folder || !isFigureFileName(lastName(member.nameBytes))) {
      continue;
    }
    if (member.path.reason.empty()) {
      const auto found = last.find(member.path.path);
      // This relies on both passes numbering the members alike, hence the same options for both.
      if (found != last.end() && found->second != member.ordinal) continue;  // replaced later
    }
    ArchiveFigure figure;
    if (!member.path.reason.empty()) {
      // Copied out first, because the move would take the string along with the member.
      const std::string refused = member.path.reason;
      figure = rowOf(std::move(member), FigureKind::skipped, refused);
    } else if (member.type == MemberType::link || member.type == MemberType::hardLink) {
      figure = rowOf(std::move(member), FigureKind::skipped, reason::Link);
    } else if (member.type != MemberType::file) {
      figure = rowOf(std::move(member), FigureKind::skipped, reason::NotRegularFile);
    } else if (member.encrypted) {
      figure = rowOf(std::move(member), FigureKind::notRead, reason::Encrypted);
    } else {
      MemberData data = reader->read();
      // A failure that ends the archive in this member's data is told by
      // its row.
      endTold = !reader->end().reason.empty();
      if (!data.reason.empty()) {
        figure = rowOf(std::move(member), FigureKind::notRead, data.reason);
        figure.message = std::move(data.message);
      } else {
        figure.convert = true;
        // The path is copied before the next line moves the member away.
        figure.path = member.path.path;
        figure.member = std::move(member);
        figure.bytes = std::move(data.bytes);
        figure.cut = data.cut;
      }
    }
    // A stop asked for by the visitor is still success, and no end row follows it.
    if (!visit(std::move(figure))) return true;
  }
  if (!reader->end().reason.empty() && !endTold) {
    ArchiveFigure end;
    end.archiveEnd = true;
    end.kind = FigureKind::notRead;
    end.reason = reader->end().reason;
    end.message = reader->end().message;
    visit(std::move(end));
  }
  return true;
}

::figreport::FigureReport inspectArchiveFigure(const ArchiveFigure& figure) {
  figconv::HostSettings settings;
  settings.catchInterrupts = false;
  figconv::HostSystem none(settings);  // no file of it is opened
  figconv::CapturedOutputSystem sink(none, false);
  figconv::ConversionStorage storage;
  // The stem comes from the archive's own bytes, not the decoded UTF-8, so a code page 932 name
  // reaches the converter unchanged.
  const std::string stem(figureStem(figure.member.path.fileNameBytes));
  const figconv::ConversionOutcome outcome =
      figconv::convertFigureBytes(sink, figure.bytes.data(), figure.bytes.size(), stem, storage);
  ::figreport::FigureReport report =
      ::figreport::reportOnConversion(outcome, storage.tables, sink.bytes(), sink.lines());
  report.reading = ::figreport::Reading::file;
  // The member names the figure in the report's words (its hint).
  report.outcome.load.path = figure.member.nameBytes;
  return report;
}

nlohmann::json archiveFigureJson(const ArchiveFigure& figure, const std::string& archive,
                                 const ::figreport::FigureReport* report,
                                 ::figreport::NameDecoding names) {
  nlohmann::json object;
  if (report != nullptr) {
    object = ::figreport::reportJson(*report, names);
  } else {
    object["format_version"] = ::figreport::JsonFormatVersion;
    object["kind"] = ::figreport::kindName(figure.kind);
    object["reason"] = figure.reason;
    if (!figure.message.empty()) object["message"] = ::figreport::jsonName(figure.message, names);
  }
  object["archive"] = ::figreport::jsonName(archive, names);
  if (!figreport::isUtf8(archive)) {
    object["archive_bytes"] = ::figreport::hexOfBytes(archive);
  }
  // Any value from the report goes; it is set again below by comparison with the member's own
  // bytes.
  object.erase("path_bytes");
  if (figure.archiveEnd) {
    object["path"] = nullptr;
    return object;
  }
  const std::string& bytes = figure.member.nameBytes;
  // A sound path is already UTF-8, while a refused one is raw bytes and must be made valid for
  // JSON.
  object["path"] =
      figure.member.path.reason.empty() ? figure.path : ::figreport::jsonName(bytes, names);
  // A tar's "./a.fgz" is shown as "a.fgz", so the bytes differ and "path_bytes" becomes
  // "2e2f612e66677a".
  if (object["path"].get<std::string>() != bytes) {
    object["path_bytes"] = ::figreport::hexOfBytes(bytes);
  }
  return object;
}

}  // namespace figconv::tree
