/*
 * tifsrc: TIFF and fax-TIFF picture reader, loaded by a document-conversion
 * host as a plug-in.  This header is the whole contract between the host and
 * the plug-in: the records that cross the boundary, the slot numbers of the
 * host's operation tables, the code numbers and the three exported functions.
 *
 * Every record has fixed byte offsets in the 32-bit layout (4-byte words and
 * pointers, 8-byte doubles); on a 64-bit build pointer-sized words widen to
 * 8 bytes and the records grow accordingly.  The 32-bit offsets are checked at
 * compile time at the end of this header.
 *
 * Calling convention: every function in this header, the exported ones, the
 * host's operations and the row decoder, uses the platform's C calling
 * convention (__cdecl on 32-bit Windows, the System V convention elsewhere).
 */
#ifndef TIFSRC_TIFSRC_H
#define TIFSRC_TIFSRC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TIFSRC_CALL __cdecl
#else
#define TIFSRC_CALL
#endif

#if defined(TIFSRC_BUILDING_PLUGIN)
#if defined(_WIN32)
#define TIFSRC_EXPORT __declspec(dllexport)
#else
#define TIFSRC_EXPORT __attribute__((visibility("default")))
#endif
#else
#define TIFSRC_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SrcStream SrcStream;
typedef struct SrcServices SrcServices;
typedef struct SrcPalette SrcPalette;
typedef struct SrcDocInfo SrcDocInfo;
typedef struct SrcObject SrcObject;
typedef struct SrcImageObject SrcImageObject;
typedef struct TIFSrc TIFSrc;

/* ---- Code numbers --------------------------------------------------- */

enum SrcObjectKind {
    SRC_OBJECT_END = 1,         /* end of the document */
    SRC_OBJECT_PAGE_IMAGE = 22, /* a page image with its row decoder */
    SRC_OBJECT_PAGE_BREAK = 34  /* a page break before the next page */
};

enum SrcSourceKind {
    SRC_KIND_FAX = 4146,    /* several pages, or a Group 3/4 page */
    SRC_KIND_PICTURE = 4246 /* one page of any other compression */
};

enum SrcDocClass {
    SRC_CLASS_FAX = 7,
    SRC_CLASS_PICTURE = 19
};

enum SrcImageType {
    SRC_IMAGE_PALETTE = 1,
    SRC_IMAGE_GREY = 2,
    SRC_IMAGE_BILEVEL = 3,
    SRC_IMAGE_RGB = 4
};

/* Slot numbers: slot n of a table is its n-th pointer-sized word. */
enum SrcStreamSlot {
    SRC_STREAM_PREPARE = 8,
    SRC_STREAM_READ = 9,
    SRC_STREAM_SEEK = 11,
    SRC_STREAM_CLOSE = 13
};

enum SrcServicesSlot {
    SRC_SERVICES_ALLOCATE = 4,
    SRC_SERVICES_ALLOCATE_ZEROED = 5,
    SRC_SERVICES_REALLOCATE = 6,
    SRC_SERVICES_RELEASE = 7,
    SRC_SERVICES_CREATE_OBJECT = 9,
    SRC_SERVICES_DESTROY_OBJECT = 10,
    SRC_SERVICES_CREATE_PALETTE = 18,
    SRC_SERVICES_RELEASE_PALETTE = 20
};

/* ---- The host's byte stream ----------------------------------------- */

typedef int32_t(TIFSRC_CALL *SrcStreamPrepare)(SrcStream *stream);
typedef int32_t(TIFSRC_CALL *SrcStreamRead)(SrcStream *stream, void *buffer, int32_t count);
typedef int32_t(TIFSRC_CALL *SrcStreamSeek)(SrcStream *stream, uint32_t offset, int32_t origin);
typedef void(TIFSRC_CALL *SrcStreamClose)(SrcStream *stream);

struct SrcStream {
    void *hostSlots0[8];     /* slots 0-7: the host's */
    SrcStreamPrepare prepare; /* slot 8, may be null: non-zero = ready */
    SrcStreamRead read;       /* slot 9: bytes placed in the buffer */
    void *hostSlot10;
    SrcStreamSeek seek; /* slot 11: offset from the start, origin always 0; non-zero = positioned */
    void *hostSlot12;
    SrcStreamClose close; /* slot 13, may be null: called once by shutDownTIFsrc */
};

/* ---- The host's services -------------------------------------------- */

/* Colour table: bytes 0-3 are the host's, then three bytes per colour. */
struct SrcPalette {
    uint32_t hostWord;
    uint8_t rgb[3]; /* entry 0; entry i begins at byte 4 + 3 * i */
};

typedef void *(TIFSRC_CALL *SrcAllocate)(SrcServices *services, uint32_t bytes);
typedef void *(TIFSRC_CALL *SrcAllocateZeroed)(SrcServices *services, uint32_t count, uint32_t size);
typedef void *(TIFSRC_CALL *SrcReallocate)(SrcServices *services, void *block, uint32_t bytes);
typedef void(TIFSRC_CALL *SrcRelease)(SrcServices *services, void *block);
typedef SrcObject *(TIFSRC_CALL *SrcCreateObject)(SrcServices *services, int32_t kind);
typedef void(TIFSRC_CALL *SrcDestroyObject)(SrcServices *services, SrcObject *object);
typedef SrcPalette *(TIFSRC_CALL *SrcCreatePalette)(SrcServices *services, int32_t colours);
typedef void(TIFSRC_CALL *SrcReleasePalette)(SrcServices *services, SrcPalette *palette);

struct SrcServices {
    void *hostSlots0[4];
    SrcAllocate allocate;             /* slot 4 */
    SrcAllocateZeroed allocateZeroed; /* slot 5 */
    SrcReallocate reallocate;         /* slot 6 */
    SrcRelease release;               /* slot 7 */
    void *hostSlot8;
    SrcCreateObject createObject;   /* slot 9: kind 1, 22 or 34 */
    SrcDestroyObject destroyObject; /* slot 10 */
    void *hostSlots11[7];
    SrcCreatePalette createPalette; /* slot 18 */
    void *hostSlot19;
    SrcReleasePalette releasePalette; /* slot 20 */
};

/* ---- Document information ------------------------------------------- */

struct SrcDocInfo {
    int32_t hostWords0[2];
    int32_t docClass;  /*   8 written: 7 or 19 */
    int32_t byteAlign; /*  12 read: exactly 1 asks for byte-aligned 1-bit pages */
    int32_t openMark;  /*  16 written: 2, before page 1 is selected */
    int32_t hostWord20;
    double physWidth;  /*  24 written: page 1 width in inches */
    double physHeight; /*  32 written: page 1 height in inches */
    int32_t hostWords40[4];
    int32_t originX;   /*  56 written: 0 */
    int32_t originY;   /*  60 written: 0 */
    int32_t docWidth;  /*  64 written: page 1 width in pixels */
    int32_t docHeight; /*  68 written: page 1 height in pixels */
    int32_t hostWords72[4];
    int32_t imageType; /*  88 written: page 1 image type */
    int32_t hostWord92;
    int32_t pageCount; /*  96 written: directories loaded */
    int32_t hostWords100[5];
    SrcServices *services; /* 120 read: null refuses the open */
    uintptr_t hostData;    /* 124 read and kept, never interpreted */
};

/* ---- Objects ---------------------------------------------------------- */

/* The row decoder: called with the address of byte 16 of the page-image
 * object and the host's row buffer of rowBytes bytes; returns the index of
 * the row written (0 = top of the delivered image) or -1. */
typedef int32_t(TIFSRC_CALL *RowDecoder)(void *imagePart, uint8_t *row);

/* Every object: bytes 0-15 are the host's and never touched. */
struct SrcObject {
    uint8_t hostHead[16];
    int32_t pageNumber; /* 16, kind 34 only: 1-based number of the page it begins */
};

struct SrcImageObject {
    uint8_t hostHead[16];
    int32_t originX;      /* 16 */
    int32_t originY;      /* 20 */
    int32_t docWidth;     /* 24 */
    int32_t docHeight;    /* 28 */
    int32_t originX2;     /* 32: originX again */
    int32_t docHeight2;   /* 36: docHeight again */
    int32_t width;        /* 40: pixels per delivered row */
    int32_t height;       /* 44: rows delivered */
    int32_t bitsPerPixel; /* 48: 1, 4, 8 or 24 */
    int32_t rowBytes;     /* 52 */
    int32_t topDown;      /* 56: 0 when the first row delivered is the bottom row */
    int32_t imageType;    /* 60 */
    SrcPalette *palette;  /* 64: the page's palette or null; the host's from now on */
    uintptr_t unwritten;  /* 68: never written */
    RowDecoder rowDecoder; /* 72 */
    TIFSrc *source;        /* 76 */
};

/* ---- The source record's head, read by the host --------------------- */

typedef SrcObject *(TIFSRC_CALL *SrcGetObjectFn)(TIFSrc *source);
typedef void(TIFSRC_CALL *SrcShutDownFn)(TIFSrc *source);
typedef int32_t(TIFSRC_CALL *SrcGotoPageFn)(TIFSrc *source, int32_t pageNumber);

typedef struct TIFSrcHead {
    int32_t srcKind;          /*  0: 4146 or 4246 once open */
    SrcStream *stream;        /*  4 */
    SrcDocInfo *docInfo;      /*  8 */
    SrcGetObjectFn getObject; /* 12 */
    SrcShutDownFn shutDown;   /* 16 */
    SrcGotoPageFn gotoPage;   /* 20: the only way to gotoTIFpage */
    uintptr_t reserved24;     /* 24: always zero */
    uintptr_t reserved28;     /* 28: always zero */
    SrcServices *services;    /* 32 */
    uintptr_t hostData;       /* 36 */
} TIFSrcHead;

/* The head of a source returned by startSrcTIF. */
static inline TIFSrcHead *tifsrcHead(TIFSrc *source) { return (TIFSrcHead *)(void *)source; }

/* ---- Exported functions --------------------------------------------- */

TIFSRC_EXPORT TIFSrc *TIFSRC_CALL startSrcTIF(SrcStream *stream, SrcDocInfo *docInfo);
TIFSRC_EXPORT SrcObject *TIFSRC_CALL getTIFobject(TIFSrc *source);
TIFSRC_EXPORT void TIFSRC_CALL shutDownTIFsrc(TIFSrc *source);

typedef TIFSrc *(TIFSRC_CALL *SrcStartFn)(SrcStream *stream, SrcDocInfo *docInfo);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks ---------------------------------------------------- */

#ifdef __cplusplus
#define TIFSRC_STATIC_ASSERT static_assert
#else
#define TIFSRC_STATIC_ASSERT _Static_assert
#endif

#define TIFSRC_SLOT_AT(type, field, slot) \
    TIFSRC_STATIC_ASSERT(offsetof(type, field) == (slot) * sizeof(void *), #type "." #field " is not at its slot")

TIFSRC_SLOT_AT(SrcStream, prepare, SRC_STREAM_PREPARE);
TIFSRC_SLOT_AT(SrcStream, read, SRC_STREAM_READ);
TIFSRC_SLOT_AT(SrcStream, seek, SRC_STREAM_SEEK);
TIFSRC_SLOT_AT(SrcStream, close, SRC_STREAM_CLOSE);
TIFSRC_SLOT_AT(SrcServices, allocate, SRC_SERVICES_ALLOCATE);
TIFSRC_SLOT_AT(SrcServices, allocateZeroed, SRC_SERVICES_ALLOCATE_ZEROED);
TIFSRC_SLOT_AT(SrcServices, reallocate, SRC_SERVICES_REALLOCATE);
TIFSRC_SLOT_AT(SrcServices, release, SRC_SERVICES_RELEASE);
TIFSRC_SLOT_AT(SrcServices, createObject, SRC_SERVICES_CREATE_OBJECT);
TIFSRC_SLOT_AT(SrcServices, destroyObject, SRC_SERVICES_DESTROY_OBJECT);
TIFSRC_SLOT_AT(SrcServices, createPalette, SRC_SERVICES_CREATE_PALETTE);
TIFSRC_SLOT_AT(SrcServices, releasePalette, SRC_SERVICES_RELEASE_PALETTE);
TIFSRC_STATIC_ASSERT(offsetof(SrcPalette, rgb) == 4, "palette entries begin at byte 4");
TIFSRC_STATIC_ASSERT(offsetof(SrcObject, pageNumber) == 16, "page number at byte 16");
TIFSRC_STATIC_ASSERT(offsetof(SrcImageObject, originX) == 16, "image fields begin at byte 16");

#if UINTPTR_MAX == 0xFFFFFFFFu
/* The 32-bit layout, byte for byte. */
#define TIFSRC_AT(type, field, offset) \
    TIFSRC_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " is not at byte " #offset)
TIFSRC_AT(SrcDocInfo, docClass, 8);
TIFSRC_AT(SrcDocInfo, byteAlign, 12);
TIFSRC_AT(SrcDocInfo, openMark, 16);
TIFSRC_AT(SrcDocInfo, physWidth, 24);
TIFSRC_AT(SrcDocInfo, physHeight, 32);
TIFSRC_AT(SrcDocInfo, originX, 56);
TIFSRC_AT(SrcDocInfo, originY, 60);
TIFSRC_AT(SrcDocInfo, docWidth, 64);
TIFSRC_AT(SrcDocInfo, docHeight, 68);
TIFSRC_AT(SrcDocInfo, imageType, 88);
TIFSRC_AT(SrcDocInfo, pageCount, 96);
TIFSRC_AT(SrcDocInfo, services, 120);
TIFSRC_AT(SrcDocInfo, hostData, 124);
TIFSRC_AT(SrcImageObject, originY, 20);
TIFSRC_AT(SrcImageObject, docWidth, 24);
TIFSRC_AT(SrcImageObject, docHeight, 28);
TIFSRC_AT(SrcImageObject, originX2, 32);
TIFSRC_AT(SrcImageObject, docHeight2, 36);
TIFSRC_AT(SrcImageObject, width, 40);
TIFSRC_AT(SrcImageObject, height, 44);
TIFSRC_AT(SrcImageObject, bitsPerPixel, 48);
TIFSRC_AT(SrcImageObject, rowBytes, 52);
TIFSRC_AT(SrcImageObject, topDown, 56);
TIFSRC_AT(SrcImageObject, imageType, 60);
TIFSRC_AT(SrcImageObject, palette, 64);
TIFSRC_AT(SrcImageObject, rowDecoder, 72);
TIFSRC_AT(SrcImageObject, source, 76);
TIFSRC_STATIC_ASSERT(sizeof(SrcImageObject) == 80, "a page image is 80 bytes");
TIFSRC_AT(TIFSrcHead, srcKind, 0);
TIFSRC_AT(TIFSrcHead, stream, 4);
TIFSRC_AT(TIFSrcHead, docInfo, 8);
TIFSRC_AT(TIFSrcHead, getObject, 12);
TIFSRC_AT(TIFSrcHead, shutDown, 16);
TIFSRC_AT(TIFSrcHead, gotoPage, 20);
TIFSRC_AT(TIFSrcHead, reserved24, 24);
TIFSRC_AT(TIFSrcHead, reserved28, 28);
TIFSRC_AT(TIFSrcHead, services, 32);
TIFSRC_AT(TIFSrcHead, hostData, 36);
TIFSRC_STATIC_ASSERT(sizeof(TIFSrcHead) == 40, "the head is ten words");
#undef TIFSRC_AT
#endif

#undef TIFSRC_SLOT_AT

#endif /* TIFSRC_TIFSRC_H */
