// The reference host's byte stream over a file or over memory, with the fault
// plan's seek and read failures and short reads, counting every call.
#include <cstdio>
#include <cstring>

#include "reference_host.h"

namespace refhost {
namespace {

// Serves a plug-in's reads and seeks from a file, from owned bytes or from borrowed bytes, and
// counts what was asked and delivered. The table's static functions reach their Stream through the
// owner pointer behind the table, then work on its State. A read first passes the cap, then the
// planned failure, then the limits on its length, and only then touches the data. Calls out of
// order, such as a read after close, are noted as violations but still carried out.
struct StreamTable {
    // Stays first, since a pointer to it is cast back to StreamTable.
    SrcStream table;
    Stream *owner;
};

} // namespace

struct Stream::State {
    StreamTable table{};
    FaultPlan plan;
    std::vector<uint8_t> bytes;      // a memory stream's own bytes
    const uint8_t *data = nullptr;   // the memory stream's bytes, own or borrowed
    std::FILE *file = nullptr;  // or the file stream
    size_t size = 0;
    // Kept here and not in the FILE, so memory and file streams share the same seek logic.
    int64_t position = 0;
    int32_t prepareResult = 1;
    uint64_t prepares = 0, reads = 0, seeks = 0, closes = 0, delivered = 0;
    // At the largest value neither cap can be exceeded, which means no cap.
    uint64_t capBytes = UINT64_MAX, capCalls = UINT64_MAX;
    // Once set it stays set; no later call clears it.
    bool tripped = false;
    std::vector<std::string> violations;

    static State &of(SrcStream *t) { return *reinterpret_cast<StreamTable *>(t)->owner->state_; }

    void checkOpen(const char *operation) {
        if (closes != 0) violations.push_back(std::string(operation) + " after close");
    }

    // Past the cap every read and seek is refused.
    bool overCap() {
        // Tested before the current call is counted, and with a strict comparison: with capCalls
        // 10 the eleventh call still passes and the twelfth is refused. Refused calls are not
        // added to reads or seeks.
        if (delivered > capBytes || reads + seeks > capCalls) tripped = true;
        return tripped;
    }

    static int32_t TIFSRC_CALL prepare(SrcStream *t) {
        State &s = of(t);
        s.checkOpen("prepare");
        if (s.prepares != 0) s.violations.push_back("prepare called twice");
        if (s.reads != 0 || s.seeks != 0) s.violations.push_back("prepare called after the stream was used");
        ++s.prepares;
        return s.prepareResult;
    }

    static int32_t TIFSRC_CALL read(SrcStream *t, void *buffer, int32_t count) {
        State &s = of(t);
        s.checkOpen("read");
        if (s.overCap()) return 0;
        ++s.reads;
        // Numbered from 1 over the reads that passed the cap. The position stays put, so a
        // repeated read gets the same bytes.
        if (s.plan.failRead != 0 && s.reads == s.plan.failRead) return 0;
        // Also covers a position that a seek has put beyond the end, which would make the
        // remaining length negative below.
        if (count <= 0 || s.position >= int64_t(s.size)) return 0;
        // At position 900 of 1000 bytes, a request for 512 with maxReadBytes 200 is cut to 200 and
        // then to the 100 that remain.
        int64_t n = count;
        if (s.plan.maxReadBytes > 0 && n > s.plan.maxReadBytes) n = s.plan.maxReadBytes;
        if (n > int64_t(s.size) - s.position) n = int64_t(s.size) - s.position;
        if (s.file != nullptr) {
            // seek only sets position, so the file has to be moved there before each read.
            if (std::fseek(s.file, long(s.position), SEEK_SET) != 0) return 0;
            n = int64_t(std::fread(buffer, 1, size_t(n), s.file));
        } else {
            std::memcpy(buffer, s.data + s.position, size_t(n));
        }
        // Moves by what fread really delivered, which may be less than was asked for.
        s.position += n;
        s.delivered += uint64_t(n);
        return int32_t(n);
    }

    static int32_t TIFSRC_CALL seek(SrcStream *t, uint32_t offset, int32_t origin) {
        State &s = of(t);
        s.checkOpen("seek");
        if (s.overCap()) return 0;
        ++s.seeks;
        // A non-zero origin is noted, yet the offset is still taken as counted from the start.
        if (origin != 0) s.violations.push_back("seek with origin " + std::to_string(origin));
        if (s.plan.failSeek != 0 && s.seeks == s.plan.failSeek) return 0;
        s.position = offset; // beyond the end is allowed, as with fseek
        return 1;
    }

    // Only counts. The file stays open until the destructor, so a read after close still works and
    // shows up as a violation.
    static void TIFSRC_CALL close(SrcStream *t) {
        State &s = of(t);
        if (s.closes != 0) s.violations.push_back("close called twice");
        ++s.closes;
    }
};

Stream::Stream() : state_(new State) {
    state_->table.owner = this;
    state_->table.table.prepare = &State::prepare;
    state_->table.table.read = &State::read;
    state_->table.table.seek = &State::seek;
    state_->table.table.close = &State::close;
}

Stream::~Stream() {
    if (state_->file != nullptr) std::fclose(state_->file);
}

std::unique_ptr<Stream> Stream::fromBytes(std::vector<uint8_t> bytes, const FaultPlan &plan) {
    std::unique_ptr<Stream> s(new Stream);
    // Taken before the move below, which leaves the parameter without its contents.
    s->state_->size = bytes.size();
    s->state_->bytes = std::move(bytes);
    // Must follow the move, so that it points into the vector the State keeps.
    s->state_->data = s->state_->bytes.data();
    s->state_->plan = plan;
    return s;
}

// The bytes are borrowed: the caller must keep them alive and unchanged in place for as long as
// the stream is read.
std::unique_ptr<Stream> Stream::overBytes(const uint8_t *data, size_t size, const FaultPlan &plan) {
    std::unique_ptr<Stream> s(new Stream);
    s->state_->size = size;
    s->state_->data = data;
    s->state_->plan = plan;
    return s;
}

std::unique_ptr<Stream> Stream::fromFile(const std::string &path, const FaultPlan &plan) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return nullptr;
    return fromOpenFile(f, plan);
}

// Takes over the file in every case: it is closed here on failure and by the destructor otherwise.
std::unique_ptr<Stream> Stream::fromOpenFile(std::FILE *f, const FaultPlan &plan) {
    if (f == nullptr) return nullptr;
    long size = -1;
    // The length is fixed at this point; bytes appended to the file later are not delivered.
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0) {
        std::fclose(f);
        return nullptr;
    }
    std::unique_ptr<Stream> s(new Stream);
    s->state_->file = f;
    s->state_->size = size_t(size);
    s->state_->plan = plan;
    return s;
}

SrcStream *Stream::table() { return &state_->table.table; }
Stream *Stream::from(SrcStream *table) { return reinterpret_cast<StreamTable *>(table)->owner; }
void Stream::setPlan(const FaultPlan &plan) { state_->plan = plan; }

// With present false the table entry is null, as for a host that offers no prepare; result is what
// the call returns when it is there.
void Stream::setPrepare(bool present, int32_t result) {
    state_->table.table.prepare = present ? &State::prepare : nullptr;
    state_->prepareResult = result;
}

void Stream::setClose(bool present) { state_->table.table.close = present ? &State::close : nullptr; }

void Stream::setCap(uint64_t bytes, uint64_t calls) {
    state_->capBytes = bytes;
    state_->capCalls = calls;
}

bool Stream::capTripped() const { return state_->tripped; }

uint64_t Stream::prepareCalls() const { return state_->prepares; }
uint64_t Stream::readCalls() const { return state_->reads; }
uint64_t Stream::seekCalls() const { return state_->seeks; }
uint64_t Stream::closeCalls() const { return state_->closes; }
uint64_t Stream::bytesDelivered() const { return state_->delivered; }
int64_t Stream::position() const { return state_->position; }
size_t Stream::size() const { return state_->size; }
const std::vector<std::string> &Stream::violations() const { return state_->violations; }

// A file that can't be opened and an empty file both give an empty vector.
std::vector<uint8_t> readFileBytes(const std::string &path) {
    std::vector<uint8_t> out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return out;
}

} // namespace refhost
