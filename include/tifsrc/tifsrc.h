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
 *
 * Language: C99 or later, or C++11 or later.
 *
 * Threads: the plug-in keeps no state outside its sources (no globals that
 * change, no thread-local data).  Several sources may be open at once and
 * driven from different threads, each source by one thread at a time: every
 * call for a source (getTIFobject, gotoPage, its row decoders, shutDown)
 * must come after the previous call for it returned.  The plug-in calls the
 * host's stream and services of a source only from inside a call for that
 * source, on the caller's thread; services shared by sources driven from
 * several threads must be safe to call from them at once.
 */
#ifndef TIFSRC_TIFSRC_H
#define TIFSRC_TIFSRC_H

/* The version of this contract and of the library that implements it
 * (the build checks that these match the project's version). */
#define TIFSRC_VERSION_MAJOR 2
#define TIFSRC_VERSION_MINOR 0
#define TIFSRC_VERSION_PATCH 0
/* One number for comparisons: 20000 for 2.0.0. */
#define TIFSRC_VERSION (TIFSRC_VERSION_MAJOR * 10000 + TIFSRC_VERSION_MINOR * 100 + TIFSRC_VERSION_PATCH)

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
typedef struct SrcReport SrcReport;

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

/* ---- The host's byte stream -----------------------------------------
 *
 * read(stream, buffer, count) places up to count bytes from where the
 * stream stands and returns how many it placed: count, or fewer at the end
 * of the data.  Fewer than count (0 included) is taken as the end of the
 * data there: the plug-in does not ask again for the rest of that strip or
 * structure, and what it lacks is reported as missing rows or a refusal.
 * An error is returned as 0 (or any count below zero, taken as 0); a count
 * above the one asked is not trusted (taken as count).  seek(stream,
 * offset, 0) positions the stream at offset bytes from the start and
 * returns non-zero when it did; a seek past the end may succeed, and reads
 * there return 0.  prepare, when present, is called once before any read. */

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
    SrcStreamClose close; /* slot 13, may be null: called once by shutDownTIFsrc, never when startSrcTIF fails */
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
    /* slot 9: kind 1 or 34 needs sizeof(SrcObject) bytes (20 in the 32-bit layout),
     * kind 22 sizeof(SrcImageObject) (80).  The plug-in writes no kind into the
     * object: the host tells its objects apart by what it made (for instance
     * by a kind kept in bytes 0-15, which the plug-in never touches). */
    SrcCreateObject createObject;
    SrcDestroyObject destroyObject; /* slot 10 */
    void *hostSlots11[7];
    /* slot 18: a page of n bits per pixel (1, 4 or 8) asks for at least 2^n
     * colours, more when its ColorMap holds more; RGB pages have no palette.
     * The block must hold at least 4 + 3 * colours bytes (SrcPalette: the
     * host's word, then red, green, blue of each colour); the plug-in writes
     * every colour it asked for.  Bilevel and grey pages have palettes too:
     * their pixel values are indices into it, as a palette page's are. */
    SrcCreatePalette createPalette;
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
    /* 72-87: the host's, unless they open a report (see SrcReport below):
     * reportKey SRC_REPORT_KEY, reportCheck its complement, report the
     * host's record.  The plug-in only reads these words, never writes them. */
    uint32_t reportKey;   /*  72 */
    uint32_t reportCheck; /*  76 */
    SrcReport *report;    /*  80 */
#if UINTPTR_MAX == 0xFFFFFFFFu
    int32_t hostWord84;
#endif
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
 * the row written (0 = top of the delivered image) or -1.
 *
 * Row order: a page whose topDown is 1 delivers rows 0, 1, ... height - 1;
 * one whose topDown is 0 (stored bottom row first) delivers height - 1
 * first, then height - 2, ... 0: the index is always counted from the top,
 * so that a host that puts row `index` at line `index` gets the page upright
 * either way.  Each of the height calls writes one row; a call after the
 * last returns -1.
 *
 * Pixel packing, rowBytes = (width * bitsPerPixel + 7) / 8:
 *   1 bit   8 pixels a byte, the first pixel in the most significant bit;
 *   4 bits  2 pixels a byte, the first pixel in the high nibble;
 *   8 bits  a byte a pixel;
 *   24 bits red, green, blue bytes in that order, 3 bytes a pixel.
 * At 1, 4 and 8 bits a pixel is an index into the page's palette.  The bits
 * of the last byte past the last pixel are no pixels: their value is not
 * defined. */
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

/* ---- Reports, for hosts that ask --------------------------------------
 *
 * A host that wants to know why a file or a page was refused, how each page
 * is stored, and which delivered rows the data could not supply, opens a
 * report before startSrcTIF:
 *
 *     SrcReport report = {0};
 *     report.size = sizeof report;
 *     docInfo.reportKey = SRC_REPORT_KEY;
 *     docInfo.reportCheck = ~(uint32_t)SRC_REPORT_KEY;
 *     docInfo.report = &report;
 *
 * Both key words must hold exactly these values, and report.size at least
 * SRC_REPORT_SIZE_MIN, or the plug-in never reads the pointer; fields that
 * lie past report.size are never written.  A host
 * that does not ask (whatever its words 72-87 hold) sees exactly what it saw
 * before.  The record stays the host's; the plug-in writes it from its own
 * entry points and row decoders while the source is open (and during a
 * failed startSrcTIF), and never after shutDownTIFsrc.  Nothing else
 * changes: results, objects and rows are the same with or without a report. */

#define SRC_REPORT_KEY 0x54494652u /* "TIFR" */

/* Why the last open or page selection failed. */
enum SrcRefusal {
    SRC_REFUSAL_NONE = 0,
    SRC_REFUSAL_NOT_TIFF = 1,      /* no TIFF header; value: the first four bytes, first byte highest */
    SRC_REFUSAL_NO_PAGE = 2,       /* the header names no directory that can be read */
    SRC_REFUSAL_STREAM = 3,        /* the stream refused prepare, a seek or a read */
    SRC_REFUSAL_MEMORY = 4,        /* the host's services refused a block */
    SRC_REFUSAL_ENTRY = 5,         /* a directory entry cannot be read; tag names it */
    SRC_REFUSAL_COMPRESSION = 6,   /* value: the compression code */
    SRC_REFUSAL_PHOTOMETRIC = 7,   /* value: the photometric interpretation, -1 when missing */
    SRC_REFUSAL_BITS = 8,          /* value: bits per sample */
    SRC_REFUSAL_SAMPLES = 9,       /* value: samples per pixel */
    SRC_REFUSAL_PLANAR = 10,       /* planes of a layout that is not read; value: the planar configuration (one other than 1 or 2 on a page of several samples) */
    SRC_REFUSAL_TILES = 11,        /* tiles that cannot be read; value: the tile width (0: no tile width or length) */
    SRC_REFUSAL_PREDICTOR = 12,    /* value: the predictor */
    SRC_REFUSAL_SIZE = 13,         /* width, height or row size missing or beyond the bounds */
    SRC_REFUSAL_STRIPS = 14,       /* no strip or tile offsets */
    SRC_REFUSAL_INK_SET = 15,      /* separated pages of another ink set; value: the ink set */
    SRC_REFUSAL_CODING = 16,       /* reserved, never reported: fax rows in a coding mode that is not read are rows the data lacks (SRC_ROW_PARTIAL) */
    SRC_REFUSAL_COLOR_MAP = 17,    /* a palette page without a ColorMap */
    SRC_REFUSAL_PAGE_NUMBER = 18,  /* gotoPage to a page that does not exist; value: the number */
    SRC_REFUSAL_SAMPLE_FORMAT = 19, /* value: the sample format (complex samples) */
    /* Codes are only ever appended; a host that meets a code it does not
     * know treats it as a refusal of that page or file, as with any other. */
    SRC_REFUSAL_JPEG_PRECISION = 20, /* JPEG samples of another precision; value: the bits (12) */
    SRC_REFUSAL_JPEG_PROCESS = 21,   /* a JPEG process that is not decoded; value: the frame marker (0xFFC3 lossless, ...) */
    SRC_REFUSAL_JPEG_STREAM = 22,    /* a JPEG stream's frame disagrees with the directory; value: SrcJpegMismatch */
    SRC_REFUSAL_JPEG_BUFFER = 23,    /* a progressive or multi-scan stream's coefficients pass 64 MiB; value: MiB */
    SRC_REFUSAL_SUBSAMPLING = 24,    /* YCbCr subsampling that is not read; value: horizontal * 256 + vertical */
    SRC_REFUSAL_OLD_JPEG = 25,       /* an old-style JPEG page of a form that is not read; value: SrcOldJpegForm */
    SRC_REFUSAL_OFFSET = 26,         /* a BigTIFF offset or count past 4 GiB - 1; tag names the entry */
    SRC_REFUSAL_TURN = 27            /* a quarter-turned page of which one band of columns passes the budget; value: the page's height */
};

/* SRC_REFUSAL_JPEG_STREAM's value: what of the frame disagrees. */
enum SrcJpegMismatch {
    SRC_JPEG_NO_FRAME = 1,    /* no readable frame header */
    SRC_JPEG_SIZE = 2,        /* the frame's width or height */
    SRC_JPEG_COMPONENTS = 3,  /* the frame's component count */
    SRC_JPEG_SUBSAMPLING = 4  /* the frame's sampling factors */
};

/* How an old-style JPEG page (compression 6) stores its stream. */
enum SrcOldJpegForm {
    SRC_OJPEG_NONE = 0,
    SRC_OJPEG_INTERCHANGE = 1, /* JPEGInterchangeFormat points at a complete stream */
    SRC_OJPEG_STRIP_STREAMS = 2, /* every strip or tile holds a complete stream */
    SRC_OJPEG_HEADER_ONLY = 3, /* JPEGInterchangeFormat holds the header, the strips the scan */
    SRC_OJPEG_TABLES = 4,      /* the header made from JPEGQTables, JPEGDCTables and JPEGACTables */
    SRC_OJPEG_STREAM_IN_STRIPS = 5 /* the first strip begins one stream that runs on through the others */
};

/* The colour form of a page's stored samples, beside its photometric
 * interpretation: for JPEG pages, the stream's. */
enum SrcColourForm {
    SRC_COLOUR_AS_PHOTOMETRIC = 0,
    SRC_COLOUR_GREY = 1,
    SRC_COLOUR_RGB = 2,
    SRC_COLOUR_YCBCR = 3,
    SRC_COLOUR_CMYK = 4,
    SRC_COLOUR_YCCK = 5,
    SRC_COLOUR_LAB = 6
};

/* How the directory chain ended at the open. */
enum SrcChainEnd {
    SRC_CHAIN_COMPLETE = 0, /* at a next-directory offset of 0 */
    SRC_CHAIN_LOOP = 1,     /* at a directory already loaded */
    SRC_CHAIN_CUT = 2       /* at a directory that could not be read (a file cut short) */
};

/* What the last row decoder call delivered. */
enum SrcRowStatus {
    SRC_ROW_DATA = 1,    /* a data row, every pixel from the data */
    SRC_ROW_PARTIAL = 2, /* a data row whose data ended or turned bad inside it: the rest is fill */
    SRC_ROW_MISSING = 3, /* a data row the data did not reach at all: a fill row */
    SRC_ROW_ADDED = 4,   /* a fill row added below the image for byte alignment */
    SRC_ROW_NONE = 5     /* no row: past the last one, or a call for an earlier page image */
};

/* The selected page as its directory stores it (TIFF codes; 0 where a tag
 * is missing unless said otherwise). */
typedef struct SrcPageFacts {
    int32_t compression;     /*  0 */
    int32_t photometric;     /*  4: -1 when missing */
    int32_t bitsPerSample;   /*  8 */
    int32_t samplesPerPixel; /* 12 */
    int32_t extraSamples;    /* 16: samples beyond the colour ones */
    int32_t planar;          /* 20: 1 contiguous, 2 separate planes */
    int32_t predictor;       /* 24: 1 none */
    int32_t orientation;     /* 28: 1 to 8 */
    int32_t fillOrder;       /* 32 */
    int32_t t4Options;       /* 36 */
    int32_t t6Options;       /* 40 */
    int32_t resolutionUnit;  /* 44: 1 none, 2 inch, 3 centimetre */
    uint32_t xResolution[2]; /* 48: numerator, denominator as stored; 0, 0 when missing */
    uint32_t yResolution[2]; /* 56 */
    int32_t tiled;           /* 64: 1 for a tiled page */
    int32_t segmentWidth;    /* 68: tile width, or the page width */
    int32_t segmentLength;   /* 72: tile length, or rows per strip */
    int32_t segments;        /* 76: tiles or strips, every plane counted */
    int32_t inkSet;          /* 80 */
    int32_t sampleFormat;    /* 84: 1 unsigned integers */
} SrcPageFacts;

struct SrcReport {
    int32_t size;         /*   0: set by the host to sizeof(SrcReport) */
    int32_t refusal;      /*   4: SrcRefusal of the last open or page selection, 0 after one that succeeded */
    int32_t refusalPage;  /*   8: 1-based page it concerns, 0 for the file as a whole */
    int32_t refusalTag;   /*  12: the tag it concerns, or 0 */
    int32_t refusalValue; /*  16 */
    int32_t chainEnd;     /*  20: SrcChainEnd, written by the open */
    uint32_t chainEndAt;  /*  24: SRC_CHAIN_CUT: offset of the directory that could not be read */
    int32_t page;         /*  28: 1-based page that facts describe; written at every page selection that succeeds */
    SrcPageFacts facts;   /*  32 */
    int32_t rowIndex;     /* 120: the index the last decoder call stood for, -1 when none */
    int32_t rowStatus;    /* 124: SrcRowStatus of that call */
    int32_t rowsLacking;  /* 128: data rows of the current page image so far that were PARTIAL or MISSING */
    int32_t firstLacking; /* 132: the first such row's index, -1 when none */
    int32_t checksumErrors; /* 136: data streams of the current page image whose check value did not match */
    /* Fields from here on were appended later.  The plug-in writes one only
     * when report.size reaches past it, so that a host built against an
     * earlier header (size 140, SRC_REPORT_SIZE_MIN) keeps working. */
    int32_t directoryWarnings; /* 140: repairs made to the selected page's directory, as libtiff makes them */
    int32_t codecWarnings;     /* 144: warnings of the current page image's codec so far (JPEG's corrupt data, early end) */
    int32_t fileFormat;        /* 148: 42 TIFF, 43 BigTIFF; written by the open */
    int32_t colourForm;        /* 152: SrcColourForm of the selected page */
    int32_t subsampling[2];    /* 156: YCbCr chroma subsampling across and down; 1, 1 otherwise */
    int32_t oldJpegForm;       /* 164: SrcOldJpegForm of a compression 6 page, 0 otherwise */
    int32_t turned;            /* 168: 1 when a quarter-turn orientation (5 to 8) is delivered turned */
};

/* The size of the first report: the least report.size the plug-in accepts. */
#define SRC_REPORT_SIZE_MIN 140

/* ---- The source record's head, read by the host --------------------- */

typedef SrcObject *(TIFSRC_CALL *SrcGetObjectFn)(TIFSrc *source);
typedef void(TIFSRC_CALL *SrcShutDownFn)(TIFSrc *source);
/* gotoPage(source, n) selects page n (1-based) and returns 1; the next
 * getTIFobject returns that page's image, without a page break before it.
 * It returns 0 when page n is not in 1..pageCount (nothing changes) or
 * cannot be read (then no page is selected: getTIFobject returns null until
 * a gotoPage succeeds).  getTIFobject also returns null when the next page
 * of the document, selected after a page's image, cannot be read: a host
 * goes on with gotoPage(source, that page + 1).  With a report, refusal and
 * refusalPage say which page and why. */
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

#if defined(__cplusplus)
#define TIFSRC_STATIC_ASSERT static_assert
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TIFSRC_STATIC_ASSERT _Static_assert
#else
/* C99: an array of negative size where a check fails. */
#define TIFSRC_CHECK_NAME2(line) tifsrcLayoutCheck##line
#define TIFSRC_CHECK_NAME(line) TIFSRC_CHECK_NAME2(line)
#define TIFSRC_STATIC_ASSERT(condition, text) typedef char TIFSRC_CHECK_NAME(__LINE__)[(condition) ? 1 : -1]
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

TIFSRC_STATIC_ASSERT(offsetof(SrcReport, facts) == 32 && offsetof(SrcReport, rowIndex) == 120 &&
                         offsetof(SrcReport, directoryWarnings) == SRC_REPORT_SIZE_MIN && sizeof(SrcReport) == 172,
                     "the report has the same layout in every build");
TIFSRC_STATIC_ASSERT(offsetof(SrcDocInfo, reportKey) == 72 && offsetof(SrcDocInfo, reportCheck) == 76 &&
                         offsetof(SrcDocInfo, report) == 80 && offsetof(SrcDocInfo, imageType) == 88,
                     "the report words stand at bytes 72-87");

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
