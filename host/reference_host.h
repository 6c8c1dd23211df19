// The reference host: streams, accounting services with fault injection, and
// a small layer that drives a tifsrc source as a conversion host does (the
// walk through a document is in walk.h, the plug-in loader in
// plugin_library.h).  Tests, tools, fuzzers and benchmarks share it; none of
// them re-implements a host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tifsrc/tifsrc.h"

namespace refhost {

// What to make fail.  Counts are 1-based; 0 fails nothing.
struct FaultPlan {
    uint64_t failAllocation = 0; // the k-th call of allocate, allocateZeroed, reallocate, createObject or createPalette
    uint64_t failSeek = 0;       // the k-th seek answers 0
    uint64_t failRead = 0;       // the k-th read delivers 0 bytes
    int32_t maxReadBytes = 0;    // > 0: every read delivers at most this many bytes
    // An allocation that would bring the live bytes above this answers null,
    // as a host short of memory would (a looping directory chain ends so).
    uint64_t maxLiveBytes = uint64_t(1) << 30;
};

// A say over the large blocks of one host's services, as a host running
// several sources at once keeps them within one memory budget: take() is
// asked before such a block is made and may wait for room (false: the
// block is refused, as a host short of memory would), give() hands its
// bytes back when the block goes.
class BlockBudget {
public:
    virtual ~BlockBudget() = default;
    virtual bool take(size_t bytes) = 0;
    virtual void give(size_t bytes) = 0;
};

// The host's services, keeping account of every block, object and palette.
//
// - allocate fills new blocks with 0xA5 so that reliance on unset memory
//   shows; allocate(0) gives a distinct live block of 0 bytes.
// - reallocate behaves like realloc (a null block allocates), but always
//   moves the block, so a stale pointer to the old one shows; on failure the
//   old block stays valid and owned.
// - Every block, object and palette is followed by a guard; objects also
//   carry a guard in their host bytes 0-15.  Guards are checked when the item
//   goes back and by problems() for what is still live.
// - Faults recorded in errors(): release of null (the plug-in releases only
//   what it holds), of an unknown block, a double release, an item given back
//   through the wrong operation, a guard overwritten, an object or palette
//   destroyed by the plug-in after it was handed to the host.
// - createObject(kind): 22 gives sizeof(SrcImageObject) bytes, 1 and 34
//   sizeof(SrcObject) (20); any other kind answers null.
// - createPalette(n): n from 1 to 65536; the host word holds n and the
//   entries are filled with 0x5A.
class Services {
public:
    explicit Services(const FaultPlan &plan = {});
    ~Services(); // releases whatever is still live (after it was reported)
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;

    SrcServices *table();
    static Services *from(SrcServices *table);
    void setPlan(const FaultPlan &plan);
    // Blocks of at least `fromBytes` bytes made from now on go through
    // `budget` (null: none), which must outlive them.
    void setBudget(BlockBudget *budget, size_t fromBytes);

    // Accounting.
    size_t liveBlocks() const;
    size_t livePalettes() const;
    size_t liveObjects() const;
    size_t liveBytes() const;       // bytes in live blocks
    size_t peakBytes() const;       // most bytes live at once in blocks (objects and palettes excluded)
    uint64_t allocationCalls() const; // calls that FaultPlan::failAllocation counts
    uint64_t releaseCalls() const;
    // Faults seen: double release, release of an unknown block, a guard
    // overwritten, destroyObject of an unknown object ...; empty when clean.
    const std::vector<std::string> &errors() const;
    // "" when nothing is live and no fault was seen; otherwise what is wrong.
    std::string problems() const;
    // Order in which blocks were released, as the allocation-call numbers
    // that made them (for teardown-order tests).
    const std::vector<uint64_t> &releaseOrder() const;
    uint64_t allocationNumber(const void *block) const; // 0 if unknown
    // The allocation-type calls are numbered from 1; releaseOrder() lists the
    // plug-in's release, releasePalette and destroyObject calls (not the
    // host's freeObject / freePalette).

    // What the host knows of the objects and palettes it made.
    int32_t objectKind(const SrcObject *object) const; // 0 if unknown
    int32_t paletteSize(const SrcPalette *palette) const; // colour count, -1 if unknown
    // The host frees what it owns: an object it received, a palette it took over.
    void freeObject(SrcObject *object);
    void freePalette(SrcPalette *palette);
    // An object returned to the host, or a palette carried by one, becomes the
    // host's: it is no leak of the plug-in, and the plug-in may no longer give
    // it back.  freeHostItems() frees everything the host took over.
    void adoptObject(SrcObject *object);
    void adoptPalette(SrcPalette *palette);
    bool hostOwns(const void *item) const;
    void freeHostItems();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A byte stream over a file or memory, with seek and read faults.  A seek
// beyond the end succeeds, as fseek does; reads there deliver 0 bytes.  A read
// asking for a negative count delivers 0.  Uses of the stream outside its
// contract are recorded in violations(): a seek origin other than 0, prepare
// called twice or after a read, any call after close, close called twice.
class Stream {
public:
    static std::unique_ptr<Stream> fromBytes(std::vector<uint8_t> bytes, const FaultPlan &plan = {});
    // Over bytes the caller keeps alive and unchanged while the stream is used.
    static std::unique_ptr<Stream> overBytes(const uint8_t *data, size_t size, const FaultPlan &plan = {});
    static std::unique_ptr<Stream> fromFile(const std::string &path, const FaultPlan &plan = {}); // null if unreadable
    // Over a file already open for reading, which the stream closes; null
    // (and the file closed) when its size cannot be learnt.
    static std::unique_ptr<Stream> fromOpenFile(std::FILE *file, const FaultPlan &plan = {});
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    SrcStream *table();
    static Stream *from(SrcStream *table);
    void setPlan(const FaultPlan &plan);
    void setPrepare(bool present, int32_t result = 1); // slot 8 null or answering result
    void setClose(bool present);                       // slot 13 null or counting
    // Once more than `bytes` were delivered or more than `calls` reads and
    // seeks made, every further read and seek is refused (and not counted),
    // so that a call that would loop without end comes back; capTripped()
    // says whether that happened.
    void setCap(uint64_t bytes, uint64_t calls);
    bool capTripped() const;

    uint64_t prepareCalls() const;
    uint64_t readCalls() const;
    uint64_t seekCalls() const;
    uint64_t closeCalls() const;
    uint64_t bytesDelivered() const;
    int64_t position() const;
    size_t size() const;
    const std::vector<std::string> &violations() const;

private:
    Stream();
    struct State;
    std::unique_ptr<State> state_;
};

// The three exported functions, linked in or loaded from a library.
struct PluginApi {
    SrcStartFn start = nullptr;
    SrcGetObjectFn getObject = nullptr;
    SrcShutDownFn shutDown = nullptr;
};
// The plug-in linked into this program (library tifsrc_host_linked).
PluginApi linkedPlugin();

// One delivered page image: the object's fields and every row.
struct DeliveredPage {
    int32_t pageNumber = 0;   // 1-based, as the page breaks count
    int32_t width = 0, height = 0, bitsPerPixel = 0, rowBytes = 0, topDown = 0, imageType = 0;
    int32_t originX = 0, originY = 0, docWidth = 0, docHeight = 0;
    int32_t paletteSize = 0;  // 0: no palette
    std::vector<uint8_t> palette; // 3 bytes per colour
    // Rows placed at the index each decoder call returned (height * rowBytes
    // bytes, top row first); rows no call delivered keep 0.
    std::vector<uint8_t> pixels;
    std::vector<int32_t> results; // what each decoder call returned, in call order
    bool complete = false;        // every index 0..height-1 delivered exactly once
    // With a report (Document::askForReport): the SrcRowStatus of each call,
    // in call order (0 where the plug-in wrote none), the page's stored
    // description when the report holds it for this page, and the report's
    // page-image counts after the last call.
    std::vector<int32_t> rowStatus;
    bool hasFacts = false;
    SrcPageFacts facts{};
    int32_t rowsLacking = 0, firstLacking = -1, checksumErrors = 0;
};

// A refusal the report named: why an open or a page selection failed.
struct Refusal {
    int32_t refusal = SRC_REFUSAL_NONE; // SrcRefusal
    int32_t page = 0;                   // 1-based, 0 for the file as a whole
    int32_t tag = 0, value = 0;
};

struct DeliveryOptions {
    int32_t byteAlign = 0;       // SrcDocInfo.byteAlign
    int32_t extraCalls = 1;      // decoder calls after the last row (they must return -1)
    bool takeRows = true;        // false: walk the objects without calling decoders
    size_t maxPages = 100000;    // stop after this many page images
    size_t maxObjects = 200000;  // stop after this many objects (a broken stream must not loop)
    // A null object means that call failed.  A conversion host gives the
    // document up: the walk stops after this many nulls in a row (1: at the
    // first).  Larger values let a test see the recovery the stream offers.
    int32_t nullsToGiveUp = 1;
    bool report = false; // open a report for the walk (Document::askForReport)
};

// What an open tells the host of the document: the document information,
// the source kind, and with a report how the directory chain ended.
struct DocumentFacts {
    int32_t pageCount = 0, docClass = 0, srcKind = 0, imageType = 0;
    int32_t docWidth = 0, docHeight = 0;
    double physWidth = 0, physHeight = 0;
    int32_t chainEnd = SRC_CHAIN_COMPLETE;
    uint32_t chainEndAt = 0;
    int32_t fileFormat = 0; // with a report: 42 TIFF, 43 BigTIFF
};

struct DeliveredDocument : DocumentFacts {
    bool opened = false;
    bool ended = false; // the end object was reached
    std::vector<int32_t> objectKinds; // kind of each object, 0 for a null result
    std::vector<int32_t> pageBreaks;  // pageNumber of each page break
    std::vector<DeliveredPage> pages;
    // With a report: every refusal it named on the way (the open's, then
    // each failed page selection's).
    std::vector<Refusal> refusals;
};

// A conversion host's session with one source.  The document information
// starts zeroed, with services set and hostData kHostData.  Every object
// received is checked (known to the services, of the kind it says) and taken
// over by the host together with its palette; the Document frees them when it
// is destroyed or by releaseReceived().  problems() adds to the services'
// report what the Document saw: host bytes of the document information or
// reserved head words written, a row index out of range, a decoder writing
// past rowBytes, stream violations.
class Document {
public:
    Document(PluginApi api, std::unique_ptr<Stream> stream, const FaultPlan &plan = {});
    ~Document(); // closes if open, frees every object and palette it received
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // Opens a report for the source: called before open(), it sets the key
    // words 72-87 of the document information as the header says and gives
    // the host's record, which the plug-in fills when it writes reports.
    SrcReport *askForReport();
    SrcReport *report(); // null unless asked for

    bool open(int32_t byteAlign = 0); // startSrcTIF; false when it returned null
    TIFSrc *source() const;
    SrcDocInfo &docInfo();
    Services &services();
    Stream &stream();

    // getTIFobject; kind receives the object's kind (0 for null).  The
    // object stays the Document's and is freed with it (or by freeObject).
    SrcObject *nextObject(int32_t *kind = nullptr);
    int32_t gotoPage(int32_t pageNumber); // through the head's gotoPage slot
    // Calls the page image's decoder `calls` times into a buffer of rowBytes;
    // fills page.pixels / results as DeliveredPage says.
    DeliveredPage takeRows(SrcImageObject *image, int32_t calls);
    // The page image's fields and palette, and its facts when the report
    // describes `pageNumber`; no rows.
    DeliveredPage describe(const SrcImageObject *image, int32_t pageNumber);
    void addProblem(const std::string &problem); // shows in problems()
    void close(); // shutDownTIFsrc through the head's slot; idempotent
    void releaseReceived(); // frees the objects and palettes taken over so far
    std::string problems() const; // "" when all is well

    static constexpr uintptr_t kHostData = 0x7E57DA7A;
    // Pages whose rows would take more than this are walked but not stored
    // (pixels stays empty, complete false, and problems() says so).
    static constexpr size_t kMaxPageBytes = size_t(1) << 30;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Opens, walks every object to the end of the document taking every page's
// rows, closes.  The walk stops at the end object, after nullsToGiveUp null
// objects in a row, or at maxPages / maxObjects.  `problems` receives
// Document::problems() after the close and after the host freed what it
// received, so a leak, a double release or a guard overwrite shows there.
DeliveredDocument deliverAll(PluginApi api, std::unique_ptr<Stream> stream, const DeliveryOptions &options = {},
                             const FaultPlan &plan = {}, std::string *problems = nullptr);

// Reads a whole file; empty on failure.
// What an open source's document information (and report) tell of the document.
DocumentFacts documentFacts(Document &doc);

std::vector<uint8_t> readFileBytes(const std::string &path);

} // namespace refhost
