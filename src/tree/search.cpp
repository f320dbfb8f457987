#include "tree/search.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "driver/run.hpp"
#include "figure/figure_loader.hpp"
#include "platform/dos_path.hpp"
#include "tree/kinds.hpp"
#include "tree/names.hpp"

namespace figconv::tree {

namespace {

constexpr std::size_t MaxFigureNameLength = 255;
constexpr int SearchDirectories = 99;

bool endsInLowerExtension(std::string_view name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".fgz") == 0;
}

// The components of a path with "/" between them.
std::vector<std::string_view> componentsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// How the search's test of one candidate ends.
enum class Verdict {
  accepted,    // an entry that is no folder: figconv opens it
  passedOver,  // nothing there, or a folder: the search goes on
  beyond,      // through a link, or into a folder that cannot be listed
};

struct Outcome {
  Verdict verdict = Verdict::passedOver;
  bool inFolder = false;  // the entry accepted is one of the folder's own
  std::string entry;      // its name
};

// The handles of the folders that one test went down through, opened only
// when a folder below them has to be listed, and closed with the test.
class Descent {
 public:
  explicit Descent(FolderHandle root) : handles_{root} {}
  ~Descent() {
    for (std::size_t i = 1; i < handles_.size(); ++i) closeFolder(handles_[i]);
  }
  Descent(const Descent&) = delete;
  Descent& operator=(const Descent&) = delete;

  void enter(const std::string& name) {
    names_.push_back(name);
    handles_.push_back(NoFolder);
  }
  // The handle of the deepest folder entered; NoFolder when it cannot be opened.
  FolderHandle deepest() { return handleAt(handles_.size() - 1); }

 private:
  FolderHandle handleAt(std::size_t level) {
    if (handles_[level] != NoFolder || level == 0) return handles_[level];
    const FolderHandle parent = handleAt(level - 1);
    if (parent == NoFolder) return NoFolder;
    FolderHandle handle = NoFolder;
    if (openSubfolder(parent, names_[level - 1], handle) != 0) return NoFolder;
    handles_[level] = handle;
    return handle;
  }

  std::vector<std::string> names_;     // below the root, one a level
  std::vector<FolderHandle> handles_;  // the root's first, not closed here
};

}  // namespace

// One folder as the search sees it: its entries by their exact names and
// without regard to case, and the folders below it that a search entered.
struct FolderSearch::Listing {
  bool listed = false;  // false: it could not be opened or listed
  std::unordered_map<std::string, EntryType> types;
  CaseBlindNames names;
  std::unordered_map<std::string, std::unique_ptr<Listing>> below;

  void take(const std::vector<FolderEntry>& entries) {
    listed = true;
    types.reserve(entries.size());
    for (const FolderEntry& entry : entries) {
      if (entry.nameLost) continue;  // no name the search could give
      types.emplace(entry.name, entry.type);
      names.add(entry.name);
    }
  }

  // The entry that the lookup of the component finds: the name as written
  // when there is one, otherwise the first in byte order of those that
  // differ from it only in case.
  const std::string* find(const std::string& component) const {
    const auto exact = types.find(component);
    if (exact != types.end()) return &exact->first;
    return names.find(component);
  }
};

namespace {

// The test of one candidate, given as its components, from the listing of
// the folder figconv runs in down. self: the figure's own entry there, a
// regular file or a link taken for one.
Outcome test(FolderSearch::Listing& root, FolderHandle rootHandle, const std::string& self,
             const std::vector<std::string_view>& components) {
  Descent descent(rootHandle);
  FolderSearch::Listing* at = &root;
  bool inFolder = true;
  std::string component;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (components[i].empty() || components[i] == ".") continue;
    if (!at->listed) return {Verdict::beyond, false, {}};
    component.assign(components[i]);
    const std::string* entry = at->find(component);
    if (entry == nullptr) return {Verdict::passedOver, false, {}};
    const bool last = i + 1 == components.size();
    if (last && inFolder && *entry == self) return {Verdict::accepted, true, self};
    const EntryType type = at->types.at(*entry);
    if (type == EntryType::link) return {Verdict::beyond, false, {}};
    if (last) {
      if (type == EntryType::folder) return {Verdict::passedOver, false, {}};
      return {Verdict::accepted, inFolder, *entry};
    }
    if (type != EntryType::folder) return {Verdict::passedOver, false, {}};
    std::unique_ptr<FolderSearch::Listing>& below = at->below[*entry];
    const bool known = below != nullptr;
    if (!known) below = std::make_unique<FolderSearch::Listing>();
    descent.enter(*entry);
    if (!known) {
      const FolderHandle handle = descent.deepest();
      std::vector<FolderEntry> entries;
      if (handle != NoFolder && listFolder(handle, entries) == 0) below->take(entries);
    }
    at = below.get();
    inFolder = false;
  }
  return {Verdict::passedOver, false, {}};
}

}  // namespace

FolderSearch::FolderSearch(FolderHandle folder, const std::vector<FolderEntry>& entries)
    : folder_(folder), entries_(entries) {}

FolderSearch::~FolderSearch() = default;

std::string FolderSearch::reasonFor(const std::string& fileName) {
  const std::string_view stem = figureStem(fileName);
  const bool plainStem = !stem.empty() && std::none_of(stem.begin(), stem.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == '\\';
  });
  // The common case needs no search: figconv STEM tries STEM.fgz as written
  // first, and it is this file.
  if (plainStem && endsInLowerExtension(fileName) && fileName.size() <= MaxFigureNameLength) {
    return "";
  }
  const std::string argument(firstArgument(stem));
  const std::string figureName = argument + ".fgz";
  if (argument.empty() || figureName.size() > MaxFigureNameLength) {
    return std::string(reason::FigconvReadsNone);
  }
  // The name with "/" between its components: a 0x5C that is the second
  // byte of a double-byte character separates nothing.
  const std::string path = toSlashPath(figureName);
  const std::vector<std::string_view> components = componentsOf(path);
  if (components.front().empty()) return std::string(reason::FigconvReadsOther);  // absolute
  for (const std::string_view component : components) {
    if (component == ".." || componentLeavesFolder(component)) {
      return std::string(reason::FigconvReadsOther);
    }
  }
  if (!root_) {
    root_ = std::make_unique<Listing>();
    root_->take(entries_);
  }
  std::vector<std::string_view> candidate;
  for (int directory = 0; directory <= SearchDirectories; ++directory) {
    candidate.clear();
    const std::string folder = directory == 0 ? std::string() : searchDirName(directory);
    if (directory != 0) candidate.push_back(folder);
    candidate.insert(candidate.end(), components.begin(), components.end());
    const Outcome outcome = test(*root_, folder_, fileName, candidate);
    switch (outcome.verdict) {
      case Verdict::passedOver: continue;
      case Verdict::beyond: return std::string(reason::FigconvReadsOther);
      case Verdict::accepted:
        return outcome.inFolder && outcome.entry == fileName
                   ? std::string()
                   : std::string(reason::FigconvReadsOther);
    }
  }
  return std::string(reason::FigconvReadsNone);
}

}  // namespace figconv::tree
