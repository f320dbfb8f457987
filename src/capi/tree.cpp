// The tree calls of the C API (figconv.h): figtool batch's run taken apart
// (src/tree/spread.hpp) for callers that convert pieces of a tree in other
// processes. No exception leaves the library.
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "figconv/figconv.h"
#include "tree/archive_source.hpp"
#include "tree/spread.hpp"

// Splits one batch run into calls on a handle: hold a tree, list its work, convert pieces of that
// listing, then finish with the rows the conversions gave. Hold, list and finish share the
// handle's held tree and listing, so they run in that order on one handle. Conversion needs
// neither and can run on a handle that never held a tree. Results are lent as pointers into the
// handle's strings, which later calls on it overwrite.
struct figconv_tree {
  std::optional<figconv::tree::HeldTree> held;
  bool archive = false;  // SRC is an archive file
  std::string source;
  std::string output;
  figconv::tree::TreeListing listing;
  std::unique_ptr<figconv::tree::FigureWorker> worker;  // made by the first conversion
  std::string rows;
  std::string message;
  std::string problems;
};

namespace {

namespace tree = figconv::tree;

// Runs the body of a call and turns its exceptions into return codes. The handle must not be null,
// since the second handler writes to it.
template <typename Call>
int guarded(figconv_tree* handle, Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    // The message is left as it was, so after this code it may still hold an earlier call's words.
    return FIGCONV_ERROR_OUT_OF_MEMORY;
  } catch (const std::exception& error) {
    handle->message = error.what();
    return FIGCONV_ERROR_TREE;
  }
}

}  // namespace

extern "C" {

const char* figconv_kind_name(int kind) {
  // The check comes before the cast, so -1 and FIGCONV_KIND_COUNT itself both give null.
  if (kind < 0 || kind >= FIGCONV_KIND_COUNT) return nullptr;
  return tree::kindName(static_cast<tree::FigureKind>(kind)).data();
}

// Null when the memory for the handle cannot be had.
figconv_tree* figconv_tree_create(void) { return new (std::nothrow) figconv_tree(); }

void figconv_tree_free(figconv_tree* handle) {
  if (handle == nullptr) return;
  figconv_tree_release(handle);
  delete handle;
}

// The pointer is into the handle's own string: copy the text before a call that may change it.
const char* figconv_tree_message(const figconv_tree* handle) {
  return handle == nullptr ? "" : handle->message.c_str();
}

const char* figconv_tree_problems(const figconv_tree* handle) {
  return handle == nullptr ? "" : handle->problems.c_str();
}

// On a refusal the return value is FIGCONV_ERROR_TREE and *status holds the nonzero status behind
// it.
int figconv_tree_hold(figconv_tree* handle, const char* source, const char* output, int* status) {
  if (handle == nullptr || source == nullptr || output == nullptr || status == nullptr) {
    return FIGCONV_ERROR_NULL_POINTER;
  }
  return guarded(handle, [&] {
    // A tree from an earlier hold goes first, so a hold that fails leaves the handle holding none.
    figconv_tree_release(handle);
    handle->message.clear();
    handle->source = source;
    handle->output = output;
    tree::HeldTree held;
    tree::SourceKind kind = tree::SourceKind::folder;
    *status = tree::sourceKindOf(handle->source, kind, handle->message);
    handle->archive = kind == tree::SourceKind::archive;
    if (*status == 0) {
      *status = handle->archive
                    ? tree::holdOutput(handle->output, held, handle->message)
                    : tree::holdTree(handle->source, handle->output, held, handle->message);
    }
    // The handle takes over the tree only on success; until then the local one must be released
    // here.
    if (*status != 0) {
      tree::releaseTree(held);
      return FIGCONV_ERROR_TREE;
    }
    handle->held.emplace(std::move(held));
    return FIGCONV_OK;
  });
}

int figconv_tree_list(figconv_tree* handle, unsigned flags, const char** listing, size_t* size) {
  if (handle == nullptr || listing == nullptr || size == nullptr) return FIGCONV_ERROR_NULL_POINTER;
  if (!handle->held) {
    handle->message = "no tree is held";
    return FIGCONV_ERROR_TREE;
  }
  return guarded(handle, [&] {
    const bool prune = (flags & FIGCONV_TREE_DELETE) != 0;
    // An archive source is listed without the held tree, and FIGCONV_TREE_ARCHIVES has no effect
    // on it. The listing stays in the handle because finish reads it again.
    handle->listing = handle->archive ? tree::listHeldArchive(prune)
                                      : tree::listHeldTree(*handle->held, prune,
                                                           (flags & FIGCONV_TREE_ARCHIVES) != 0);
    *listing = handle->listing.records.data();
    *size = handle->listing.records.size();
    return FIGCONV_OK;
  });
}

int figconv_tree_convert(figconv_tree* handle, const char* source, const char* output,
                         const char* listing, size_t size, unsigned flags, const char** rows,
                         size_t* rows_size) {
  if (handle == nullptr || source == nullptr || output == nullptr ||
      (listing == nullptr && size != 0) || rows == nullptr || rows_size == nullptr) {
    return FIGCONV_ERROR_NULL_POINTER;
  }
  return guarded(handle, [&] {
    // Kept for the handle's later conversions, so each reuses the same worker.
    if (!handle->worker) handle->worker = std::make_unique<tree::FigureWorker>();
    const std::string_view piece = size == 0 ? std::string_view() : std::string_view(listing, size);
    // The piece comes from the caller, so it is checked whole before any figure is converted.
    if (std::string fault = tree::faultOfListing(piece); !fault.empty()) {
      handle->message = std::move(fault);
      return FIGCONV_ERROR_ARGUMENT;
    }
    if (const int error =
            tree::convertListedFigures(source, output, piece, (flags & FIGCONV_TREE_FORCE) != 0,
                                       *handle->worker, handle->rows);
        error != 0) {
      handle->message = std::string("cannot open ") + source + " or " + output + ": " +
                        figconv::errorWords(error);
      return FIGCONV_ERROR_TREE;
    }
    *rows = handle->rows.data();
    *rows_size = handle->rows.size();
    return FIGCONV_OK;
  });
}

// FIGCONV_OK means only that the finish ran; the run's own outcome is in summary->status, and the
// message may hold words even then.
int figconv_tree_finish(figconv_tree* handle, const char* rows, size_t size,
                        figconv_tree_summary* summary) {
  if (handle == nullptr || (rows == nullptr && size != 0) || summary == nullptr) {
    return FIGCONV_ERROR_NULL_POINTER;
  }
  if (!handle->held) {
    handle->message = "no tree is held";
    return FIGCONV_ERROR_TREE;
  }
  return guarded(handle, [&] {
    handle->message.clear();
    const std::string_view text = size == 0 ? std::string_view() : std::string_view(rows, size);
    const tree::BatchSummary done =
        tree::finishHeldTree(*handle->held, handle->output, handle->listing, text, handle->message);
    // From here a second finish is refused until the next hold. If the call above throws, this is
    // not reached and the tree stays held.
    handle->held.reset();
    *summary = figconv_tree_summary{};
    summary->status = done.status;
    summary->manifest_written = done.manifestWritten ? 1 : 0;
    summary->converted = done.converted;
    summary->up_to_date = done.upToDate;
    for (int kind = 0; kind < FIGCONV_KIND_COUNT; ++kind)
      summary->by_kind[kind] = done.byKind[kind];
    summary->gone = done.gone;
    summary->removed = done.removed;
    summary->unlisted = done.unlisted;
    summary->problems = done.problemCount;
    handle->problems.clear();
    // One path per line, each ended by LF; empty when there were no problems.
    for (const std::string& path : done.problems) handle->problems += path + "\n";
    return FIGCONV_OK;
  });
}

// Does nothing when no tree is held, so it may be called repeatedly or after a finish.
void figconv_tree_release(figconv_tree* handle) {
  if (handle == nullptr || !handle->held) return;
  tree::releaseTree(*handle->held);
  handle->held.reset();
}

}  // extern "C"
