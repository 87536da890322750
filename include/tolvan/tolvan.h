/* libtolvan's C interface: one BIOS flash image in memory behind an opaque handle.
 *
 * Every function returns a status (TOLVAN_OK or TOLVAN_ERROR); after an error,
 * tolvan_error(image) gives the reason in the tool's words until the next call on that
 * image. Buffers the library hands out (tolvan_bytes, tolvan_extract, tolvan_json, ...) are
 * the caller's to free with tolvan_free. Handles share no state: different threads may work
 * on different images at the same time, one thread per image. */
#ifndef TOLVAN_TOLVAN_H
#define TOLVAN_TOLVAN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tolvan_image tolvan_image;

enum { TOLVAN_OK = 0, TOLVAN_ERROR = 1 };

/* Options of tolvan_add; zero them, then set what applies (NULL/0: not given). */
typedef struct tolvan_add_options {
  const char* name; /* the stored name (required) */
  int stored;       /* nonzero: stored, not compressed */
  const char* load; /* kind "other": the load address, "8000:0" */
  const char* isa;  /* kind "isa": the ISA address, "C800" */
  int group;        /* kind "group": the group number, with has_group set */
  int has_group;
} tolvan_add_options;

const char* tolvan_version(void);

/* Opens an image from `size` bytes (copied) or from a file. On failure *out is NULL and,
 * when `error` is given, *error holds the reason (free it with tolvan_free). */
int tolvan_open(const uint8_t* bytes, size_t size, const char* name, tolvan_image** out,
                char** error);
int tolvan_open_file(const char* path, tolvan_image** out, char** error);
void tolvan_close(tolvan_image* image);

/* The reason of the image's last failure ("" when the last call succeeded). */
const char* tolvan_error(const tolvan_image* image);
/* What the last operation said, as the tool would have printed it. */
const char* tolvan_messages(const tolvan_image* image);

int tolvan_member_count(tolvan_image* image, size_t* count);
/* 1 when the image is sound, 0 when check finds faults. */
int tolvan_sound(tolvan_image* image, int* sound);
/* JSON documents: --list --json's and --check --json's. */
int tolvan_list_json(tolvan_image* image, char** json);
int tolvan_check_json(tolvan_image* image, char** json);

int tolvan_extract(tolvan_image* image, const char* member, uint8_t** data, size_t* size);
int tolvan_add(tolvan_image* image, const char* kind, const uint8_t* data, size_t size,
               const tolvan_add_options* options);
int tolvan_release(tolvan_image* image, const char* member);
/* The image bytes now. */
int tolvan_bytes(tolvan_image* image, uint8_t** data, size_t* size);
int tolvan_save(tolvan_image* image, const char* path);

void tolvan_free(void* buffer);

#ifdef __cplusplus
}
#endif

#endif
