// A tree converted in pieces, by processes that may run on other machines
// (the Python module's Dask layer): one process holds OUT, lists the figures
// with the batch's walk and prunes, others convert pieces of the list with
// the batch's per-figure step, and the holder writes the manifest from the
// rows they return. Every rule is figtool batch's own: the walk, the store,
// the states, the up-to-date check, the kinds and reasons, the manifest.
// An archive (SRC itself, or with archives one below a SRC folder) is one
// record of the listing: the piece that takes it reads it once from start
// to end, converts its figures and prunes its folders as batch does.
//
// What passes between the processes is text of one record a line, each
// column escaped as the manifest escapes (tab, CR, LF, backslash):
//   a listing: "F" TAB folder TAB name TAB reason TAB link  for a figure,
//              "A" TAB path TAB delete                      for an archive
//                  (path "" for SRC itself, else the archive file's path
//                  below SRC; delete 1 when the outputs of members no
//                  longer in it are removed, else 0),
//              "R" TAB row                                  for a row ready as it is;
//   a row:     path TAB status TAB bytes TAB kind TAB reason TAB freshness TAB
//              converted TAB failure TAB failed-file
// (path, status, bytes, kind and reason as the manifest writes them).
// What an "A" record gives: the rows of its figure members and of the
// members refused, in archive order; then for each output folder whose
// states the finish merges, "M" TAB folder TAB name... (the names of the
// figures whose entries go); then "A" TAB rows TAB gone TAB removed TAB
// kept TAB failure (its rows above, what its pruning counted, and why the
// archive could not be read at all, or nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tree/batch_run.hpp"
#include "tree/figure_step.hpp"
#include "tree/out_tree.hpp"

namespace figconv::tree {

std::string rowRecord(const FigureRow& row);
// Nothing for a line that is no row record.
std::optional<FigureRow> rowOfRecord(std::string_view line);

struct TreeListing {
  std::string records;         // the listing, in manifest order
  std::uint64_t figures = 0;   // its "F" records
  std::uint64_t rows = 0;      // its "R" records
  std::uint64_t archives = 0;  // its "A" records
  // The manifest's rows are sorted by path at the finish, as batch sorts
  // them when it reads archives (an archive's come in archive order).
  bool sorted = false;
  std::uint64_t unlisted = 0;  // folders of SRC not listed
  PruneCounts pruned;
};

// The batch's walk of the held SRC, the outputs of figures no longer in it
// counted, or removed when prune; with archives (and a build that reads
// them) an "A" record for each archive file below SRC, as batch --archives
// reads them.
TreeListing listHeldTree(const HeldTree& held, bool prune, bool archives = false);

// The listing of SRC that is an archive file: its one "A" record.
TreeListing listHeldArchive(bool prune);

// The first "F" or "A" record of the listing that is none the listing of a
// tree holds (a folder, a name or a path that is not one below SRC, a wrong
// number of columns), as "line N of the listing (LINE): why"; empty when
// there is none. convertListedFigures passes such records over.
std::string faultOfListing(std::string_view listing);

// Converts the figures of the listing's "F" and "A" records (other records
// are passed over) from SRC into OUT, both given by path as to figtool
// batch and OUT already made: the row record of each "F", and what each
// "A" gives, in order. An archive is opened as batch opens it: SRC itself
// by its path, one below SRC in its folder, no link followed. 0, or the
// error of opening SRC or OUT (the run cannot go on). A listing whose only
// records are "A" records of SRC itself does not open SRC as a folder: an
// archive SRC that cannot be opened or read is told by the "A" record's
// failure.
int convertListedFigures(const std::string& source, const std::string& output,
                         std::string_view listing, bool force, FigureWorker& worker,
                         std::string& rows);

// The end of a spread run, under OUT's lock still: the temporary files that
// killed workers left are removed, the rows (one record a line, in the
// listing's order, with what its "A" records gave in their places) are
// counted and go into OUT/manifest.tsv in order (sorted by path when the
// listing says so), the states of the folders with a row and of those the
// "M" records name are merged, and the summary says what figtool batch's
// would. An archive that could not be read makes the run incomplete. A row that tells of a file
// that could not be written is left out and the run is incomplete (status
// 4, message). The lock is released.
BatchSummary finishHeldTree(HeldTree& held, const std::string& output, const TreeListing& listing,
                            std::string_view rows, std::string& message);

}  // namespace figconv::tree
