/* The peer of scripts/bench-load.sh: reads every .yaml file below a
   directory and runs libfyaml's event parser over it, doing nothing with the
   events. This is the least any YAML loader built on the library does. */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <libfyaml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long events;

static int visit(const char *path, const struct stat *st, int type, struct FTW *ftw) {
  (void)ftw;
  size_t n = strlen(path);
  if (type != FTW_F || n < 5 || strcmp(path + n - 5, ".yaml") != 0) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 1;
  char *text = malloc(st->st_size + 1);
  size_t got = fread(text, 1, st->st_size, f);
  fclose(f);
  struct fy_parse_cfg cfg = {0};
  cfg.flags = FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2;
  struct fy_parser *p = fy_parser_create(&cfg);
  if (!p || fy_parser_set_string(p, text, got) != 0) return 1;
  struct fy_event *e;
  while ((e = fy_parser_parse(p)) != NULL) {
    ++events;
    fy_parser_event_free(p, e);
  }
  int bad = fy_parser_get_stream_error(p);
  fy_parser_destroy(p);
  free(text);
  return bad;
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  if (nftw(argv[1], visit, 32, FTW_PHYS) != 0) return 1;
  printf("%ld events\n", events);
  return 0;
}
