/*
 * figconv: the converter from binary figure files (NAME.fgz) to the text
 * command stream, as a library.
 *
 * Everything figconv does is here: convert the bytes of a figure held in
 * memory, convert a figure file named by its path, or run the whole program
 * on a command line in a given folder, search included. The stream, the
 * run-time error report at its end and the exit status are byte for byte
 * those of the program.
 *
 * A converter (figconv_converter) keeps its working storage from one call to
 * the next, so converting many figures with one converter allocates nothing
 * after the first. A converter is used by one thread at a time; converters
 * share no state, so threads convert side by side, each with its own.
 *
 * Every function that can fail returns an int: FIGCONV_OK (0), or one of the
 * negative FIGCONV_ERROR_ codes below, which figconv_error_text() describes.
 * A conversion that ends with a run-time error is no failure of the call: it
 * returns FIGCONV_OK, and the result tells how the run ended.
 *
 * The stream goes to a write callback of the caller (figconv_set_writer), in
 * exactly the pieces that figconv hands to a file: 128 bytes each, the last
 * one shorter; or, without a callback, into a buffer that the converter owns
 * until its next conversion (figconv_stream).
 *
 * Byte strings (names, paths, command lines) are passed through unchanged:
 * the figure files' names may hold any byte above 0x20.
 *
 * figconv_info_json() gives the report of "figtool info" on a figure file
 * or a name, as the same JSON text; figconv_info_data_json() the report on
 * the bytes of a figure, as figconv_convert converts them.
 */
#ifndef FIGCONV_FIGCONV_H
#define FIGCONV_FIGCONV_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header. The shared library's soname carries the
 * major version (libfigconv.so.1; on Windows the DLL's name,
 * libfigconv-1.dll); within one major version the library stays compatible
 * with programs built against an older header. */
#define FIGCONV_VERSION_MAJOR 1
#define FIGCONV_VERSION_MINOR 0
#define FIGCONV_VERSION_PATCH 0
#define FIGCONV_VERSION_NUMBER \
  (FIGCONV_VERSION_MAJOR * 10000 + FIGCONV_VERSION_MINOR * 100 + FIGCONV_VERSION_PATCH)
#define FIGCONV_VERSION_STRING "1.0.0"

/* FIGCONV_API marks the library's exported names: on Windows (MSVC and
 * MinGW-w64 alike) they are imported from the DLL, unless a program that
 * links the static library defines FIGCONV_STATIC before including this
 * (the CMake package's figconv::figconv_static and pkg-config --static do
 * it). */
#if defined(_WIN32) && !defined(FIGCONV_STATIC)
#  if defined(FIGCONV_BUILDING_LIBRARY)
#    define FIGCONV_API __declspec(dllexport)
#  else
#    define FIGCONV_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) && defined(FIGCONV_BUILDING_LIBRARY)
#  define FIGCONV_API __attribute__((visibility("default")))
#else
#  define FIGCONV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. */
#define FIGCONV_OK 0
#define FIGCONV_ERROR_NULL_POINTER (-1)   /* a pointer that must be given was NULL */
#define FIGCONV_ERROR_UNKNOWN_OPTION (-2) /* figconv_set_option: no such option */
#define FIGCONV_ERROR_BAD_VALUE (-3)      /* figconv_set_option: a value out of range */
#define FIGCONV_ERROR_OUT_OF_MEMORY (-4)  /* storage could not be allocated */
#define FIGCONV_ERROR_CANNOT_OPEN (-5)    /* figconv_convert_file: the file cannot be opened */
#define FIGCONV_ERROR_ARGUMENT (-7)       /* an argument the call cannot take: figconv_message
                                           * (for a tree call figconv_tree_message) says why */

/* How a run ended: the words of figconv_end_name(), which are those of the
 * "run_end" member of figtool info's JSON. */
typedef enum figconv_end {
  FIGCONV_END_NORMAL = 0,        /* converted, or nothing to convert: status 0 */
  FIGCONV_END_RUNTIME_ERROR = 1, /* the report ended the stream: status = error number % 256 */
  FIGCONV_END_INTERRUPTED = 2,   /* cancelled by the write callback: status 255, no report */
  FIGCONV_END_NO_ARGUMENT = 3    /* figconv_run with no word on the command line: status 0 */
} figconv_end;

/* What a run did. Its layout is fixed for the whole of major version 1. */
typedef struct figconv_result {
  int status;             /* figconv's exit status, 0 to 255 */
  figconv_end end;        /* how the run ended */
  int error_number;       /* the run-time error number of a FIGCONV_END_RUNTIME_ERROR end
                           * (1 to 65535; the report shows it modulo 256), otherwise 0 */
  uint64_t bytes_written; /* bytes of the stream that were taken, the report included */
  int open_error;         /* after FIGCONV_ERROR_CANNOT_OPEN: the C library's error
                           * number (errno value) of the failed open; otherwise 0 */
} figconv_result;

/* The opaque converter. */
typedef struct figconv_converter figconv_converter;

/* The write callback: receives the next piece of the stream (data, size
 * bytes; size is at least 1) and returns how many bytes it took.
 *   - size: the piece was taken whole (a larger value counts as size);
 *   - 0 to size - 1: a short write; the run ends as figconv does on a full
 *     disk, with run-time error 101;
 *   - -E, for a C library error number E (an errno value such as EIO, EPIPE
 *     or EACCES): the write was refused with that system error; the run ends
 *     with the run-time error figconv gives for it (EPIPE 160, EIO 162,
 *     EACCES 5, ENOSPC 101, ...; on Windows EPIPE is 232, the system's
 *     code for a pipe that nobody reads, as figconv.exe reports it);
 *   - FIGCONV_WRITE_CANCEL: the caller stops the run, as the user's Ctrl-C
 *     does: status 255, no report, and no further call of the callback.
 * After a short or refused write the run goes on to the end of the line in
 * progress and then hands over its report, as figconv does. As in figconv,
 * the last piece, handed over when the run ends, is not checked: a short
 * count or an error for it leaves the status as it was (a cancel still
 * makes it 255). The callback is called on the thread that called the
 * conversion, and must not call the converter itself. */
typedef long (*figconv_write_fn)(void* context, const unsigned char* data, size_t size);
#define FIGCONV_WRITE_CANCEL (-2147483647L - 1)

/* Options of figconv_set_option. */
typedef enum figconv_option {
  /* Whether the write callback stands for a terminal, 0 (default) or 1. As
   * figconv does when its standard output is a character device, the stream
   * is then handed over at every line end (and in 128-byte pieces within a
   * longer line), and the count a callback returns is not looked at: a
   * short count loses those bytes without ending the run. A negative -E and
   * FIGCONV_WRITE_CANCEL end it as before. A collected stream is the same
   * either way. */
  FIGCONV_OPTION_TERMINAL = 1
} figconv_option;

/* The version of the library as "MAJOR.MINOR.PATCH"; it may be newer than
 * FIGCONV_VERSION_STRING of the header a program was built with. */
FIGCONV_API const char* figconv_version(void);

/* FIGCONV_VERSION_NUMBER of the library. */
FIGCONV_API unsigned figconv_version_number(void);

/* 1 when the library reads figures inside LHA, ZIP and tar archives (it was
 * built with libarchive), 0 when it reads none. */
FIGCONV_API int figconv_has_archives(void);

/* A short English description of a return code ("null pointer", ...); for an
 * unknown code "unknown error code". Never NULL; the text is static. */
FIGCONV_API const char* figconv_error_text(int code);

/* The word for an end: "normal", "runtime_error", "interrupted" or
 * "no_argument" for a figconv_end; NULL for any other value. */
FIGCONV_API const char* figconv_end_name(int end);

/* The message of the converter's last call that failed with
 * FIGCONV_ERROR_ARGUMENT, in English ("the name is 252 bytes long: ...");
 * "" after any other call. Valid until the converter's next call; never
 * NULL ("" for a NULL converter). */
FIGCONV_API const char* figconv_message(const figconv_converter* converter);

/* A new converter, with no callback (the stream is collected) and the
 * default options; NULL when there is not enough memory. */
FIGCONV_API figconv_converter* figconv_create(void);

/* Frees the converter and its stream buffer; NULL is allowed and does
 * nothing. */
FIGCONV_API void figconv_free(figconv_converter* converter);

/* Sets an option (a figconv_option) for the converter's following conversions.
 * Returns FIGCONV_OK, FIGCONV_ERROR_NULL_POINTER, FIGCONV_ERROR_UNKNOWN_OPTION
 * or FIGCONV_ERROR_BAD_VALUE (the option keeps its value). */
FIGCONV_API int figconv_set_option(figconv_converter* converter, int option, long value);

/* From the next conversion on, hands the stream to write(context, ...)
 * instead of collecting it; write NULL collects it again.
 * Returns FIGCONV_OK or FIGCONV_ERROR_NULL_POINTER (no converter). */
FIGCONV_API int figconv_set_writer(figconv_converter* converter, figconv_write_fn write,
                                   void* context);

/* The stream of the converter's last conversion when it was collected (no
 * callback): *size gets its length, and the bytes stay valid until the next
 * conversion or figconv_free. Before any conversion, or after one that
 * wrote nothing or went to a callback, the size is 0 (the pointer is then
 * not NULL, but must not be read). NULL when converter or size is NULL. */
FIGCONV_API const unsigned char* figconv_stream(const figconv_converter* converter,
                                                size_t* size);

/* Converts the figure file bytes data[0 .. size-1] as figconv converts a
 * file of that content that its search found: the "#" line shows name
 * followed by ".fgz" (name is the stem, as typed on figconv's command line;
 * it may be empty). data may be NULL when size is 0.
 * Returns FIGCONV_OK (with *result filled in, whatever the run's status),
 * FIGCONV_ERROR_NULL_POINTER or FIGCONV_ERROR_OUT_OF_MEMORY. The other
 * conversions return these as well.
 * FIGCONV_ERROR_ARGUMENT when name is longer than 251 bytes: figconv shows
 * a name with ".fgz" in at most 255 bytes, and looks for no figure of a
 * longer one (its run writes nothing and ends with status 0); nothing is
 * converted, and figconv_message says so. */
FIGCONV_API int figconv_convert(figconv_converter* converter, const void* data, size_t size,
                                const char* name, figconv_result* result);

/* Converts the figure file at path, a path of this system opened as it is
 * (relative to the current directory), with no search: the "#" line shows
 * the file's name less its ".fgz" ending, in any case, followed by ".fgz"
 * (".../plan.FGZ" shows "plan.fgz"; a name without the ending shows
 * whole, with ".fgz" after it).
 * Returns FIGCONV_OK, FIGCONV_ERROR_NULL_POINTER, FIGCONV_ERROR_OUT_OF_MEMORY,
 * or FIGCONV_ERROR_CANNOT_OPEN when the file cannot be opened for reading or
 * is no regular file: nothing is written then, and result->open_error holds
 * the reason as an errno value (EISDIR for a directory, EINVAL for another
 * entry that is not a regular file). */
FIGCONV_API int figconv_convert_file(figconv_converter* converter, const char* path,
                                     figconv_result* result);

/* Runs the whole of figconv on a command line, the bytes
 * command_line[0 .. length-1] (the words behind the program's name), as if
 * it had been started in directory (NULL: the current directory): only the
 * first word counts, ".fgz" is appended, the figure is looked for in the
 * directory and in its ZUKEI_ subdirectories without regard to case, and a
 * figure that is not found (also when directory does not exist), or whose
 * name with ".fgz" is longer than 255 bytes, writes nothing and ends with
 * status 0, as the program does. No word at all ends with
 * FIGCONV_END_NO_ARGUMENT. "--help" and "--version" are figure
 * names here: the program's texts are the program's own. command_line may
 * be NULL when length is 0.
 * Returns FIGCONV_OK, FIGCONV_ERROR_NULL_POINTER or
 * FIGCONV_ERROR_OUT_OF_MEMORY. */
FIGCONV_API int figconv_run(figconv_converter* converter, const char* command_line,
                            size_t length, const char* directory, figconv_result* result);

/* The report of figtool info on one argument, as the JSON text that
 * `figtool info --json ARGUMENT` prints for it in directory: one object,
 * with "format_version" 2 and the members of figtool(1), without a line
 * end. The argument is read as a file when it holds a "/" (on Windows also
 * "\\") or ends in ".fgz" in any case, and names an existing regular file
 * (a relative path is taken from directory): that file is inspected as
 * itself, as figconv_convert_file converts it. Any other argument is a name,
 * as figconv_run takes its first word, searched for in directory (NULL: the
 * current directory). *json gets the text (UTF-8: a name or path is its
 * UTF-8 text, with what does not decode as U+FFFD and then its bytes in
 * hexadecimal in a member NAME_bytes beside it; the count line's bytes 0x80
 * to 0xFF are the characters U+0080 to U+00FF) and *size its
 * length; they stay valid until the converter's next figconv_info_json or
 * figconv_free. Returns FIGCONV_OK, FIGCONV_ERROR_NULL_POINTER (also when
 * json or size is NULL) or FIGCONV_ERROR_OUT_OF_MEMORY. */
FIGCONV_API int figconv_info_json(figconv_converter* converter, const char* argument,
                                  const char* directory, const char** json, size_t* size);

/* The report of figtool info on the figure file bytes data[0 .. size-1],
 * converted as figconv_convert converts them with that name: the JSON text
 * of figconv_info_json for a file of that content, with "reading" "file"
 * and "path" name followed by ".fgz". data may be NULL when size is 0.
 * *json and *json_size as for figconv_info_json. Returns FIGCONV_OK,
 * FIGCONV_ERROR_NULL_POINTER, FIGCONV_ERROR_OUT_OF_MEMORY, or
 * FIGCONV_ERROR_ARGUMENT for a name longer than 251 bytes, as
 * figconv_convert. */
FIGCONV_API int figconv_info_data_json(figconv_converter* converter, const void* data,
                                       size_t size, const char* name, const char** json,
                                       size_t* json_size);

/* ---- Trees of figures: figtool batch's run in pieces ----
 *
 * figtool batch converts a tree SRC into OUT in one process. These calls
 * take the same run apart, so that one process (the holder) keeps OUT and
 * others, on this machine or elsewhere, convert pieces of it; every rule is
 * figtool batch's own (the walk that follows no link, the outputs written
 * under unique temporary names and renamed into place, the state files and
 * the up-to-date check, the kinds and reasons, the manifest), so the tree
 * that results is the one figtool batch SRC OUT leaves.
 *
 *   holder:  figconv_tree_hold, figconv_tree_list, ... figconv_tree_finish
 *   workers: figconv_tree_convert on pieces of the listing, anywhere
 *
 * SRC may be an LHA, ZIP or tar archive file instead of a folder (when the
 * library reads archives: figconv_has_archives), as for figtool batch
 * ARCHIVE OUT; with FIGCONV_TREE_ARCHIVES the archives below a SRC folder
 * are read too, each into a folder of OUT of its name, as figtool batch
 * --archives reads them. An archive is one line of the listing, and the
 * call that converts it reads it once from start to end.
 *
 * Listings and rows are text, one record a line, each column escaped as
 * the manifest escapes (tab, CR, LF and backslash as \t, \r, \n, \\):
 *   a listing's line: "F" TAB folder TAB name TAB reason TAB link   (a figure;
 *                     reason empty for none, link 1 or 0)
 *                     "A" TAB path TAB delete                       (an archive:
 *                     path empty for SRC itself, else its path below SRC;
 *                     delete 1 with FIGCONV_TREE_DELETE, else 0)
 *                     "R" TAB row                                   (a row ready as it is)
 *   a row:  path TAB status TAB bytes TAB kind TAB reason TAB freshness TAB
 *           converted TAB failure TAB failed-file
 * path, status, bytes, kind and reason as in OUT/manifest.tsv; a caller
 * passes them on and need not read them. figconv_tree_convert returns one
 * row for each "F" line given, and for each "A" line the rows of the
 * archive's members and lines of its own, the last of which starts with
 * "A" TAB, in order; figconv_tree_finish wants the rows in the listing's
 * order, an "R" line's row being the line less its "R\t", an "A" line's
 * what figconv_tree_convert gave for it.
 *
 * A figconv_tree is used by one thread at a time; its text stays valid
 * until its next call. */
typedef struct figconv_tree figconv_tree;

#define FIGCONV_ERROR_TREE (-6) /* a tree call failed: figconv_tree_message says why */
/* figconv_tree_convert fails with FIGCONV_ERROR_ARGUMENT (above) for a line
 * that no listing holds; figconv_tree_message names it. */

/* Flags of figconv_tree_list and figconv_tree_convert. */
#define FIGCONV_TREE_FORCE 1u  /* convert figures that are up to date as well (--force) */
#define FIGCONV_TREE_DELETE 2u /* remove the outputs of figures no longer in SRC (--delete) */
#define FIGCONV_TREE_ARCHIVES 4u /* list the archives below a SRC folder (--archives) */

/* The kinds of what became of a figure, the order of by_kind below. */
#define FIGCONV_KIND_COUNT 5

/* What figtool batch's summary says of a run. */
typedef struct figconv_tree_summary {
  int status;            /* figtool batch's exit status (0, 3, 4; 1 is not given: no --strict) */
  int manifest_written;  /* 1 when OUT/manifest.tsv was written */
  uint64_t converted;    /* figures converted by this run */
  uint64_t up_to_date;   /* figures found up to date */
  uint64_t by_kind[FIGCONV_KIND_COUNT]; /* rows by kind, as figconv_kind_name names them */
  uint64_t gone;         /* outputs of figures no longer in SRC, left in place */
  uint64_t removed;      /* ... removed (FIGCONV_TREE_DELETE) */
  uint64_t unlisted;     /* folders of SRC that could not be listed */
  uint64_t problems;     /* rows not "ok", but for skipped links and files that are
                            no regular file, which do not raise the status */
} figconv_tree_summary;

/* "ok", "damaged", "runtime_error", "not_read", "skipped" for 0 to 4; NULL
 * for another number. */
FIGCONV_API const char* figconv_kind_name(int kind);

/* A new tree object; NULL when out of memory. */
FIGCONV_API figconv_tree* figconv_tree_create(void);

/* Frees it; a lock it still holds is released, with no manifest written.
 * NULL is allowed. */
FIGCONV_API void figconv_tree_free(figconv_tree* tree);

/* The message of the last FIGCONV_ERROR_TREE (or of a run that could not
 * complete), as figtool batch words it without "figtool batch: "; "" when
 * there is none. */
FIGCONV_API const char* figconv_tree_message(const figconv_tree* tree);

/* Holds OUT for a run: opens SRC, makes OUT when missing, takes OUT's lock
 * (the file figtool batch locks, so neither may run into OUT meanwhile) and
 * removes the temporary files that killed runs left below it. SRC is a
 * folder, or a regular file (a link to it followed) whose content is an
 * archive the library reads. On FIGCONV_ERROR_TREE, *status is what
 * figtool batch would exit with (2: SRC does not exist, is neither a
 * directory nor such an archive (in a library built without archives a
 * regular file is refused, "... was built without archive support ..."),
 * or is OUT or inside it, told by identity, not by path, and then nothing
 * is made or written; 3: SRC cannot be opened otherwise; 4: OUT cannot be
 * made, opened or locked, "in use by another run (pid N)"). OUT inside SRC
 * is left out of SRC's walk. */
FIGCONV_API int figconv_tree_hold(figconv_tree* tree, const char* source, const char* output,
                                  int* status);

/* The held SRC walked as figtool batch walks it: the listing, in the
 * manifest's order; the outputs of figures no longer in SRC are counted,
 * and removed with FIGCONV_TREE_DELETE. SRC that is an archive is one "A"
 * line; with FIGCONV_TREE_ARCHIVES each archive file below a SRC folder
 * is an "A" line where a folder of its name would be (one that turns out
 * to be no archive gives no row, as with figtool batch --archives). The
 * outputs of members no longer in an archive are counted, or removed, by
 * the call that converts its "A" line. */
FIGCONV_API int figconv_tree_list(figconv_tree* tree, unsigned flags, const char** listing,
                                  size_t* size);

/* Converts the figures of the listing's "F" and "A" lines (a piece of a
 * listing; other lines are passed over) from SRC into OUT, by the paths
 * given to the holder, OUT being held by it: the rows, one for each "F"
 * line and those of each "A" line (above), in order. An "A" line's archive
 * is opened as figtool batch opens it (SRC itself by its path, one below
 * SRC in its folder with no link followed) and read once from its
 * descriptor, and its figures give the rows, kinds, reasons, outputs and
 * states figtool batch ARCHIVE OUT gives; an archive SRC that cannot be
 * opened or read makes the run incomplete at its finish.
 * Needs no hold of its own; two calls on the same figures at once (a piece
 * tried again while its first attempt still runs) write the same files
 * under names of their own, and the last rename wins with the same bytes.
 * FIGCONV_ERROR_TREE when SRC or OUT cannot be opened. Every "F" line is
 * checked first: its folder "" or single names each followed by "/", its
 * name a single figure file name (no "/" or NUL, neither "." nor ".."; a
 * backslash or a blank is an ordinary byte), its link 0 or 1; every "A"
 * line's path empty or such folders and a name, its delete 0 or 1. For the
 * first that is not, nothing is read or written and the call returns
 * FIGCONV_ERROR_ARGUMENT, figconv_tree_message naming the line. */
FIGCONV_API int figconv_tree_convert(figconv_tree* tree, const char* source, const char* output,
                                     const char* listing, size_t size, unsigned flags,
                                     const char** rows, size_t* rows_size);

/* Ends the held run: removes the temporary files left below OUT, writes
 * OUT/manifest.tsv from the rows (every row of the listing, in its order;
 * a row that tells of a file that could not be written is left out and the
 * run is incomplete), fills *summary and releases the lock. FIGCONV_OK
 * with summary->status 4 and the message when the run could not complete. */
FIGCONV_API int figconv_tree_finish(figconv_tree* tree, const char* rows, size_t size,
                                    figconv_tree_summary* summary);

/* The listed paths of the first problem rows (at most ten), one a line, of
 * the last figconv_tree_finish: not_read first, then the other rows that
 * raise the status, then runtime_error, then damaged, each in path order. */
FIGCONV_API const char* figconv_tree_problems(const figconv_tree* tree);

/* Gives the held run up: the lock is released, no manifest written (the
 * outputs already in place stay, and the next run finds them up to date). */
FIGCONV_API void figconv_tree_release(figconv_tree* tree);

#ifdef __cplusplus
}
#endif

#endif /* FIGCONV_FIGCONV_H */
