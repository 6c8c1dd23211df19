/*
 * Runs the README's host example (readme_host.c, cut from README.md at build
 * time) on one file.  This is the host around it: a stream over the file and
 * services over malloc that count what is live.  The example must take every
 * row of every page image and give back every object and palette it
 * received; the plug-in everything else, and close the stream once.
 *
 *   tifsrc_readme_host FILE PAGES [SKIPPED]
 *
 * PAGES is the page count, -1 for a file that cannot be opened; SKIPPED the
 * pages the example must name as refused, as "2" or "2,5" (default: none).
 * Every other page must be delivered with all its rows.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tifsrc/tifsrc.h>

int32_t readDocument(void);

SrcStream myStream;
SrcServices myServices;

static FILE *file;
static long blocks, objects, palettes, closes;
static long rowsExpected, rowsStored, rowsOutside;

static int32_t TIFSRC_CALL readBytes(SrcStream *stream, void *buffer, int32_t count) {
    (void)stream;
    return count > 0 ? (int32_t)fread(buffer, 1, (size_t)count, file) : 0;
}
static int32_t TIFSRC_CALL seekTo(SrcStream *stream, uint32_t offset, int32_t origin) {
    (void)stream;
    return origin == 0 && fseek(file, (long)offset, SEEK_SET) == 0;
}
static void TIFSRC_CALL closeStream(SrcStream *stream) {
    (void)stream;
    ++closes;
}

static void *counted(void *block, long *count) {
    if (block) ++*count;
    return block;
}
static void *TIFSRC_CALL allocate(SrcServices *s, uint32_t bytes) {
    (void)s;
    return counted(malloc(bytes ? bytes : 1), &blocks);
}
static void *TIFSRC_CALL allocateZeroed(SrcServices *s, uint32_t count, uint32_t size) {
    (void)s;
    return counted(calloc(count ? count : 1, size ? size : 1), &blocks);
}
static void *TIFSRC_CALL reallocate(SrcServices *s, void *block, uint32_t bytes) {
    (void)s;
    void *moved = realloc(block, bytes ? bytes : 1);
    if (moved && !block) ++blocks;
    return moved;
}
static void TIFSRC_CALL release(SrcServices *s, void *block) {
    (void)s;
    if (block) --blocks;
    free(block);
}

/* Objects carry their kind in bytes 0-3, which are the host's. */
static SrcObject *TIFSRC_CALL createObject(SrcServices *s, int32_t kind) {
    (void)s;
    size_t size = kind == SRC_OBJECT_PAGE_IMAGE ? sizeof(SrcImageObject) : sizeof(SrcObject);
    SrcObject *obj = counted(calloc(1, size), &objects);
    if (obj) memcpy(obj->hostHead, &kind, sizeof kind);
    return obj;
}
static void TIFSRC_CALL destroyObject(SrcServices *s, SrcObject *obj) {
    (void)s;
    if (obj) --objects;
    free(obj);
}
static SrcPalette *TIFSRC_CALL createPalette(SrcServices *s, int32_t colours) {
    (void)s;
    return colours > 0 ? counted(calloc(1, 4 + 3 * (size_t)colours), &palettes) : NULL;
}
static void TIFSRC_CALL releasePalette(SrcServices *s, SrcPalette *palette) {
    (void)s;
    if (palette) --palettes;
    free(palette);
}

int32_t kindOf(SrcObject *obj) {
    int32_t kind;
    memcpy(&kind, obj->hostHead, sizeof kind);
    if (kind == SRC_OBJECT_PAGE_IMAGE) rowsExpected += ((SrcImageObject *)obj)->height;
    return kind;
}

/* The pages delivered and skipped, as text: "1,3" and "2". */
static char delivered[256], skippedPages[256];
static int32_t lastStoredPage;

static void note(char *list, int32_t page) {
    size_t used = strlen(list);
    snprintf(list + used, sizeof delivered - used, "%s%d", used ? "," : "", (int)page);
}

/* Rows in the order the header promises: 0, 1, ... on a top-down page,
 * height - 1, ... 0 on one stored bottom row first. */
static int32_t nextIndex;
static long rowsOutOfOrder;

void store(SrcImageObject *img, int32_t page, int32_t index, const uint8_t *row) {
    (void)row;
    if (page != lastStoredPage) {
        note(delivered, page);
        nextIndex = img->topDown ? 0 : img->height - 1;
    }
    lastStoredPage = page;
    if (index != nextIndex) ++rowsOutOfOrder;
    nextIndex += img->topDown ? 1 : -1;
    if (index < img->height) ++rowsStored;
    else ++rowsOutside;
}

void skipped(int32_t page) { note(skippedPages, page); }

/* "1,3" for five pages of which 2, 4 and 5 were skipped. */
static void expectedDelivered(int32_t pages, const char *skip, char *out, size_t size) {
    out[0] = 0;
    for (int32_t p = 1; p <= pages; ++p) {
        char item[16];
        snprintf(item, sizeof item, ",%d,", (int)p);
        char within[260];
        snprintf(within, sizeof within, ",%s,", skip);
        if (strstr(within, item)) continue;
        size_t used = strlen(out);
        snprintf(out + used, size - used, "%s%d", used ? "," : "", (int)p);
    }
}

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: tifsrc_readme_host FILE PAGES [SKIPPED]\n");
        return 2;
    }
    file = fopen(argv[1], "rb");
    if (!file) {
        perror(argv[1]);
        return 2;
    }
    myStream.read = readBytes;
    myStream.seek = seekTo;
    myStream.close = closeStream;
    myServices.allocate = allocate;
    myServices.allocateZeroed = allocateZeroed;
    myServices.reallocate = reallocate;
    myServices.release = release;
    myServices.createObject = createObject;
    myServices.destroyObject = destroyObject;
    myServices.createPalette = createPalette;
    myServices.releasePalette = releasePalette;

    const int32_t pages = readDocument();
    fclose(file);
    const char *skip = argc == 4 ? argv[3] : "";
    char wanted[256];
    expectedDelivered(pages, skip, wanted, sizeof wanted);
    printf("%s: %d pages, delivered [%s], skipped [%s], %ld of %ld rows stored (%ld out of order); live after "
           "shutdown: %ld blocks, %ld objects, %ld palettes; stream closed %ld times\n",
           argv[1], (int)pages, delivered, skippedPages, rowsStored, rowsExpected, rowsOutOfOrder, blocks, objects,
           palettes, closes);
    const int ok = pages == atoi(argv[2]) && rowsStored == rowsExpected && rowsOutside == 0 && rowsOutOfOrder == 0 &&
                   blocks == 0 &&
                   objects == 0 && palettes == 0 && closes == (pages < 0 ? 0 : 1) &&
                   strcmp(skippedPages, skip) == 0 && (pages < 0 || strcmp(delivered, wanted) == 0);
    if (!ok) printf("FAIL\n");
    return ok ? 0 : 1;
}
