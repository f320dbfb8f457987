/* figconv on the library: the words of its command line are figconv's, the
 * stream goes to standard output and the exit status is figconv's, so that
 * the program can be held against figconv itself figure by figure. */
#include <figconv/figconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  size_t length = 0;
  for (int i = 1; i < argc; ++i) length += strlen(argv[i]) + 1;
  char* line = malloc(length + 1);
  figconv_converter* converter = figconv_create();
  if (line == NULL || converter == NULL) return 2;
  line[0] = '\0';
  for (int i = 1; i < argc; ++i) {
    if (i > 1) strcat(line, " ");
    strcat(line, argv[i]);
  }
  figconv_result result;
  if (figconv_run(converter, line, strlen(line), NULL, &result) != FIGCONV_OK) return 2;
#ifdef _WIN32
  /* The stream's CR LF as they are: no line end translated. */
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  size_t size;
  const unsigned char* stream = figconv_stream(converter, &size);
  fwrite(stream, 1, size, stdout);
  fflush(stdout);
  figconv_free(converter);
  free(line);
  return result.status;
}
