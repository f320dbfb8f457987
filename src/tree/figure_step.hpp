// The per-figure step of a tree's conversion: one figure of SRC, already
// found by the walk, converted as itself into its output folder below OUT
// (or found up to date there), with its state entry, and the manifest row
// that tells what became of it. A plain function over plain values, so that
// figtool batch and any other caller take the same step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "platform/captured_output.hpp"
#include "platform/host_system.hpp"
#include "tree/folder.hpp"
#include "tree/folder_state.hpp"
#include "tree/kinds.hpp"
#include "tree/state.hpp"
#include "tree/walk.hpp"

namespace figconv::tree {

struct StepOptions {
  bool force = false;   // convert figures that are up to date as well
  bool dryRun = false;  // only tell whether it would be converted, and why
};

// A figure that is a member of an archive: its bytes, read by the one
// thread that reads the archive, and what tells whether it changed.
struct MemberFigure {
  std::vector<std::uint8_t> bytes;
  std::string fileNameBytes;  // its file's name in the archive's own bytes
  MemberStamp stamp;
  FileStamp archive;  // the archive file's own stamp
};

struct FigureTask {
  TreeItem item;  // a figure of the walk (item.convert); of an archive, item.folder is none
  // Of an archive: the member, converted from its bytes.
  std::shared_ptr<const MemberFigure> member;
  SharedFolder output;       // its output folder; none when refusedBy says why
  std::string refusedBy;     // the reason its output folder could not be had
  bool outputIsNew = false;  // made by this run: nothing of an earlier run is in it
  // The states of the output folder, read by the first step that needs
  // them; none when the folder is new.
  std::shared_ptr<SharedStates> states;
};

// One row of the manifest.
struct FigureRow {
  std::string listedPath;
  int status = -1;          // figconv's exit status; -1 when not converted ("-")
  std::int64_t bytes = -1;  // bytes of the output; -1 when none ("-")
  FigureKind kind = FigureKind::ok;
  std::string reason;  // "," between reasons; empty for none ("-")
  Freshness freshness = Freshness::fresh;
  bool converted = false;     // converted by this step (not up to date, not dry)
  bool stateWritten = false;  // an entry went into the journal of its output folder
  // Not empty when the output or its state could not be written: the run
  // cannot complete. The system's words.
  std::string failure;
  std::string failedFile;  // which file, relative to OUT
};

// An output folder and its state file, by identity and time.
struct PieceStatesKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t stateInode = 0;
  std::int64_t stateSize = 0;
  std::int64_t stateModified = 0;
  bool operator!=(const PieceStatesKey& other) const {
    return device != other.device || inode != other.inode || stateInode != other.stateInode ||
           stateSize != other.stateSize || stateModified != other.stateModified;
  }
};

// What a thread that takes steps keeps from one figure to the next.
struct FigureWorker {
  FigureWorker() : host(HostSettings{"", false}), capture(host) {}
  HostSystem host;  // never catches interrupts: the caller decides when to stop
  ConversionStorage storage;
  CapturedOutputSystem capture;
  Journal journal;  // of the output folder it writes into
  // The states of the output folder it last converted pieces into, for the
  // next piece of it while the folder and its state file are the same: a
  // caller that converts a figure a call reads a folder's states once a
  // run (each run's listing and finish write the state file anew), not
  // once a figure. Entries only ever hold for the output they record, so
  // states read earlier never make a figure up to date that is not.
  std::shared_ptr<SharedStates> pieceStates;
  PieceStatesKey pieceStatesOf;
};

FigureRow convertTreeFigure(const FigureTask& task, const StepOptions& options,
                            FigureWorker& worker);

// The row of an entry that the walk lists without a conversion.
FigureRow rowOfItem(const TreeItem& item);

}  // namespace figconv::tree
