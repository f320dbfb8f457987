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
 * Planned, not yet in this version: figconv_info_json(), the report of
 * "figtool info" as its JSON text. The name is reserved.
 */
#ifndef FIGCONV_FIGCONV_H
#define FIGCONV_FIGCONV_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header. The shared library's soname carries the
 * major version (libfigconv.so.1); within one major version the library
 * stays compatible with programs built against an older header. */
#define FIGCONV_VERSION_MAJOR 1
#define FIGCONV_VERSION_MINOR 0
#define FIGCONV_VERSION_PATCH 0
#define FIGCONV_VERSION_NUMBER \
  (FIGCONV_VERSION_MAJOR * 10000 + FIGCONV_VERSION_MINOR * 100 + FIGCONV_VERSION_PATCH)
#define FIGCONV_VERSION_STRING "1.0.0"

/* FIGCONV_API marks the library's exported names. A program that links the
 * static library on Windows defines FIGCONV_STATIC before including this. */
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
#define FIGCONV_ERROR_SYSTEM (-6)         /* the system would not start a helper thread */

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
 *     EACCES 5, ENOSPC 101, ...);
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
  /* How many helper threads may order and format a large figure ahead of
   * its writes, 0 to 64 (the stream is the same either way). Default 0: a
   * converter works on the calling thread alone, as suits callers that
   * convert on threads of their own. */
  FIGCONV_OPTION_HELPER_THREADS = 1
} figconv_option;

/* The version of the library as "MAJOR.MINOR.PATCH"; it may be newer than
 * FIGCONV_VERSION_STRING of the header a program was built with. */
FIGCONV_API const char* figconv_version(void);

/* FIGCONV_VERSION_NUMBER of the library. */
FIGCONV_API unsigned figconv_version_number(void);

/* A short English description of a return code ("null pointer", ...); for an
 * unknown code "unknown error code". Never NULL; the text is static. */
FIGCONV_API const char* figconv_error_text(int code);

/* The word for an end: "normal", "runtime_error", "interrupted" or
 * "no_argument" for a figconv_end; NULL for any other value. */
FIGCONV_API const char* figconv_end_name(int end);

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
 * FIGCONV_ERROR_NULL_POINTER, FIGCONV_ERROR_OUT_OF_MEMORY or
 * FIGCONV_ERROR_SYSTEM (only with helper threads allowed). The other
 * conversions return these as well. */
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
 * figure that is not found (also when directory does not exist) writes
 * nothing and ends with status 0. No word at
 * all ends with FIGCONV_END_NO_ARGUMENT. "--help" and "--version" are figure
 * names here: the program's texts are the program's own. command_line may
 * be NULL when length is 0.
 * Returns FIGCONV_OK, FIGCONV_ERROR_NULL_POINTER or
 * FIGCONV_ERROR_OUT_OF_MEMORY. */
FIGCONV_API int figconv_run(figconv_converter* converter, const char* command_line,
                            size_t length, const char* directory, figconv_result* result);

#ifdef __cplusplus
}
#endif

#endif /* FIGCONV_FIGCONV_H */
