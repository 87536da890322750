/* The C interface from C: open, facts, an extract, an add, a release, the bytes, the
 * errors; every buffer freed with tolvan_free. Exit status 0 when all hold. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tolvan/tolvan.h"

static int failures = 0;

/* Evaluates the condition once, so calls with side effects can stand inside it, and carries on
   after a failure. The do/while makes it a single statement. */
#define EXPECT(condition)                                         \
  do {                                                            \
    if (!(condition)) {                                           \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                 \
    }                                                             \
  } while (0)

int main(int argc, char** argv) {
  /* Status 2 means no image path was given, apart from 1 for failed checks. */
  if (argc < 2) return 2;
  tolvan_image* image = NULL;
  char* error = NULL;
  EXPECT(tolvan_open_file("/no/such/image.bin", &image, &error) == TOLVAN_ERROR);
  EXPECT(image == NULL && error != NULL && strstr(error, "not found") != NULL);
  tolvan_free(error);

  /* The checks below are tied to this image: nine members, sound, 262144 bytes, with an oem0 that
     extracts to 1500 bytes. */
  EXPECT(tolvan_open_file(argv[1], &image, NULL) == TOLVAN_OK);
  size_t count = 0;
  int sound = 0;
  EXPECT(tolvan_member_count(image, &count) == TOLVAN_OK && count == 9);
  EXPECT(tolvan_sound(image, &sound) == TOLVAN_OK && sound == 1);

  char* json = NULL;
  EXPECT(tolvan_list_json(image, &json) == TOLVAN_OK && strstr(json, "\"tolvan-list/1\"") != NULL);
  tolvan_free(json);

  uint8_t* data = NULL;
  size_t size = 0;
  EXPECT(tolvan_extract(image, "oem0", &data, &size) == TOLVAN_OK && size == 1500);
  tolvan_free(data);
  /* Nothing is freed after this refusal; `data` is set again by the group:5 extract before the
     next free. */
  EXPECT(tolvan_extract(image, "pci:Z", &data, &size) == TOLVAN_ERROR);
  EXPECT(strstr(tolvan_error(image), "no member is pci:Z") != NULL);

  uint8_t* before = NULL;
  size_t before_size = 0;
  /* This copy is kept to compare with the image once the added member is released. */
  EXPECT(tolvan_bytes(image, &before, &before_size) == TOLVAN_OK && before_size == 262144);

  /* sizeof counts the closing zero, so 47 bytes go in and must come out. */
  static const uint8_t component[] = "a component of some text, some text, some text";
  tolvan_add_options options;
  memset(&options, 0, sizeof options);
  options.name = "text.bin";
  options.group = 5;
  options.has_group = 1;
  EXPECT(tolvan_add(image, "group", component, sizeof component, &options) == TOLVAN_OK);
  EXPECT(strstr(tolvan_messages(image), "Adding text.bin") != NULL);
  /* The size is compared first, so memcmp cannot read past `component`. */
  EXPECT(tolvan_extract(image, "group:5", &data, &size) == TOLVAN_OK && size == sizeof component &&
         memcmp(data, component, size) == 0);
  tolvan_free(data);
  EXPECT(tolvan_release(image, "group:5") == TOLVAN_OK);
  /* Adding and then releasing must leave no trace: the whole image has to match the earlier copy
     byte for byte. */
  EXPECT(tolvan_bytes(image, &data, &size) == TOLVAN_OK && size == before_size &&
         memcmp(data, before, size) == 0);
  tolvan_free(data);
  tolvan_free(before);

  /* Each of the next three calls must come back as an error: an add to the oem0 already present, a
     null kind, a null image. */
  options.name = NULL;
  EXPECT(tolvan_add(image, "oem0", component, sizeof component, &options) == TOLVAN_ERROR);
  EXPECT(tolvan_add(image, NULL, component, sizeof component, &options) == TOLVAN_ERROR);
  EXPECT(tolvan_release(NULL, "1") == TOLVAN_ERROR);
  tolvan_close(image);

  /* Five bytes still open; the image is merely not sound, and `sound` has to change from 1 to 0. */
  EXPECT(tolvan_open((const uint8_t*)"short", 5, "short.bin", &image, NULL) == TOLVAN_OK);
  EXPECT(tolvan_sound(image, &sound) == TOLVAN_OK && sound == 0);
  EXPECT(tolvan_release(image, "1") == TOLVAN_ERROR && strlen(tolvan_error(image)) > 0);
  tolvan_close(image);
  EXPECT(strlen(tolvan_version()) > 0);
  /* The count is reduced to 0 or 1 because an exit status may keep only eight bits, where 256
     failures would read as success. */
  return failures == 0 ? 0 : 1;
}
