/* Converts one figure file with libfigconv: the stream goes to standard
 * output, and the exit status is figconv's.
 *   cc convert.c $(pkg-config --cflags --libs figconv) -o convert */
#include <figconv/figconv.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  figconv_converter* converter = figconv_create();
  figconv_result result;
  int code = argc == 2 ? figconv_convert_file(converter, argv[1], &result) : FIGCONV_ERROR_NULL_POINTER;
  if (code != FIGCONV_OK) {
    fprintf(stderr, "convert: %s\n", code == FIGCONV_ERROR_CANNOT_OPEN ? strerror(result.open_error)
                                                                       : "usage: convert FILE.fgz");
    figconv_free(converter);
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY); /* the stream's CR LF as they are */
#endif
  size_t size;
  const unsigned char* stream = figconv_stream(converter, &size);
  fwrite(stream, 1, size, stdout);
  figconv_free(converter);
  return result.status;
}
