// The reference host's services: every block, object and palette the plug-in
// asks for is accounted for, guarded and checked when it goes back.
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "reference_host.h"

namespace refhost {
namespace {

// Hands out guarded heap memory through a table of C functions and keeps an Item for each address
// in `live` until it is given back. An accepted request passes admit(), which counts it and
// applies the fault plan, then make(), which allocates, fills and registers. A give-back passes
// lookUp(), which checks address and type, then drop(), which checks the guards, settles the
// counters and frees. Misuse is collected as text in `errors`, and problems() joins it with what
// is still live. Nothing here locks, so calls on one Services must not overlap.
constexpr size_t kTailGuard = 16;
constexpr uint8_t kTailByte = 0xFD;
// Not zero, so a field nobody wrote does not pass for one set to 0.
constexpr uint8_t kFreshByte = 0xA5;
constexpr uint8_t kPaletteByte = 0x5A;
// Fills bytes 0-15 of an object, which the contract keeps for the host, so that a write there
// shows as a mismatch.
constexpr uint8_t kHeadGuard[16] = {'t', 'i', 'f', 's', 'r', 'c', '-', 'h', 'o', 's', 't', '-', 'h', 'e', 'a', 'd'};
constexpr int32_t kMaxPaletteColours = 65536;

enum class ItemType { Block, Object, Palette };

const char *typeName(ItemType t) {
    switch (t) {
    case ItemType::Block: return "block";
    case ItemType::Object: return "object";
    case ItemType::Palette: return "palette";
    }
    return "item";
}

struct Item {
    ItemType type = ItemType::Block;
    size_t size = 0;      // usable bytes, before the tail guard
    uint64_t number = 0;  // the allocation-type call that made it
    int32_t detail = 0;   // object kind or palette colours
    // Once set, a give-back by the plug-in is a fault, and problems() no longer lists the item as
    // held.
    bool hostOwned = false;
    BlockBudget *budget = nullptr; // the budget its bytes were taken from
};

// The table the plug-in sees, followed by the way back to its owner.
struct ServicesTable {
    // Must stay the first member: of() and from() cast the plug-in's SrcServices pointer to
    // ServicesTable, which works only while both share one address.
    SrcServices table;
    Services *owner;
};

// Gives for instance "block #3 of 512 bytes" or "palette #4 of 256 colours".
std::string describe(const Item &item) {
    std::string text = typeName(item.type);
    text += " #";
    text += std::to_string(item.number);
    if (item.type == ItemType::Block) text += " of " + std::to_string(item.size) + " bytes";
    else if (item.type == ItemType::Object) text += " of kind " + std::to_string(item.detail);
    else text += " of " + std::to_string(item.detail) + " colours";
    return text;
}

// For an item of 100 bytes this reads bytes 100 to 115.
bool tailIntact(const uint8_t *p, size_t size) {
    for (size_t i = 0; i < kTailGuard; ++i)
        if (p[size + i] != kTailByte) return false;
    return true;
}

} // namespace

struct Services::State {
    ServicesTable table{};
    FaultPlan plan;
    std::unordered_map<const void *, Item> live;
    std::unordered_set<const void *> released; // addresses given back and not reused since
    std::vector<std::string> errors;
    std::vector<uint64_t> releaseOrder;
    uint64_t calls = 0;
    uint64_t releases = 0;
    // The sum of the sizes of live blocks; objects, palettes and tail guards are left out.
    size_t liveBytes = 0;
    size_t peakBytes = 0;
    BlockBudget *budget = nullptr;
    size_t budgetFrom = 0;

    void fault(const std::string &what) { errors.push_back(what); }

    // One allocation-type call: counts it and says whether it may succeed.
    bool admit(uint64_t blockBytes) {
        ++calls;
        // Calls are numbered from 1 and 0 turns this off: with 3, the third call fails whatever
        // type it asks for, yet is counted.
        if (plan.failAllocation != 0 && calls == plan.failAllocation) return false;
        // The limit is inclusive: with 600 bytes live and a limit of 1000, a request for 400
        // passes and one for 401 does not. Objects and palettes ask with 0, so this test stops
        // them only when the live bytes already exceed the limit.
        return liveBytes + blockBytes <= plan.maxLiveBytes;
    }

    // admit() must have run first, because `calls` becomes the item's number. Size 0 still yields
    // an address of its own, as the tail guard is allocated in any case.
    void *make(ItemType type, size_t size, int32_t detail) {
        const bool budgeted = type == ItemType::Block && budget != nullptr && size >= budgetFrom;
        if (budgeted && !budget->take(size)) return nullptr;
        auto *p = static_cast<uint8_t *>(std::malloc(size + kTailGuard));
        if (p == nullptr) {
            // The budget was charged before malloc, so a failed malloc has to hand the bytes back.
            if (budgeted) budget->give(size);
            return nullptr;
        }
        std::memset(p, kFreshByte, size);
        std::memset(p + size, kTailByte, kTailGuard);
        Item item;
        item.type = type;
        item.size = size;
        item.number = calls;
        item.detail = detail;
        item.budget = budgeted ? budget : nullptr;
        live[p] = item;
        // malloc may reuse a freed address; erasing it here keeps `live` and `released` disjoint.
        released.erase(p);
        if (type == ItemType::Block) {
            liveBytes += size;
            if (liveBytes > peakBytes) peakBytes = liveBytes;
        }
        return p;
    }

    // Checks an item's guards; records a fault for each one broken.
    bool guardsIntact(const void *address, const Item &item, const char *when) {
        const auto *p = static_cast<const uint8_t *>(address);
        bool ok = true;
        if (!tailIntact(p, item.size)) {
            fault(std::string("bytes written past the end of ") + describe(item) + " (" + when + ")");
            ok = false;
        }
        if (item.type == ItemType::Object && std::memcmp(p, kHeadGuard, sizeof kHeadGuard) != 0) {
            fault(std::string("host bytes 0-15 written in ") + describe(item) + " (" + when + ")");
            ok = false;
        }
        return ok;
    }

    // Finds the live item that a give-back names, recording what is wrong.
    // `expected` is the type the operation gives back.
    Item *lookUp(const void *address, ItemType expected, const char *operation) {
        if (address == nullptr) {
            fault(std::string(operation) + " of null");
            return nullptr;
        }
        auto it = live.find(address);
        if (it == live.end()) {
            // `live` holds start addresses only, so a pointer into the middle of a block counts as
            // unknown.
            fault(std::string(operation) + (released.count(address) ? " of an item already given back" : " of an unknown address"));
            return nullptr;
        }
        if (it->second.type != expected) {
            fault(std::string(operation) + " of " + describe(it->second) + ": wrong operation for a " + typeName(it->second.type));
            return nullptr;
        }
        return &it->second;
    }

    // The address must be live, since the result of find is used untested: callers ask lookUp()
    // first or take the address from `live`. Only a give-back with byPlugin set enters `releases`
    // and `releaseOrder`.
    void drop(const void *address, bool byPlugin, const char *when) {
        auto it = live.find(address);
        Item item = it->second;
        guardsIntact(address, item, when);
        if (byPlugin) {
            ++releases;
            releaseOrder.push_back(item.number);
        }
        if (item.type == ItemType::Block) liveBytes -= item.size;
        if (item.budget != nullptr) item.budget->give(item.size);
        live.erase(it);
        released.insert(address);
        std::free(const_cast<void *>(address));
    }

    // A give-back from the plug-in.
    void pluginGivesBack(void *address, ItemType type, const char *operation) {
        Item *item = lookUp(address, type, operation);
        if (item == nullptr) return;
        // The item stays live, because the host may still use it; only the fault is recorded.
        if (item->hostOwned) {
            fault(std::string(operation) + " of " + describe(*item) + " that the host already owns");
            return;
        }
        drop(address, true, operation);
    }

    static State &of(SrcServices *table) { return *reinterpret_cast<ServicesTable *>(table)->owner->state_; }

    static void *TIFSRC_CALL allocate(SrcServices *t, uint32_t bytes) {
        State &s = of(t);
        if (!s.admit(bytes)) return nullptr;
        return s.make(ItemType::Block, bytes, 0);
    }

    static void *TIFSRC_CALL allocateZeroed(SrcServices *t, uint32_t count, uint32_t size) {
        State &s = of(t);
        const uint64_t bytes = uint64_t(count) * size;
        // admit() stands first so that a refused call is counted too. The second test matters
        // where size_t has 32 bits: 65536 * 65536 would be cut to 0 by the cast below.
        if (!s.admit(bytes) || bytes > SIZE_MAX / 2) return nullptr;
        void *p = s.make(ItemType::Block, size_t(bytes), 0);
        if (p != nullptr) std::memset(p, 0, size_t(bytes));
        return p;
    }

    static void *TIFSRC_CALL reallocate(SrcServices *t, void *block, uint32_t bytes) {
        State &s = of(t);
        if (block == nullptr) return allocate(t, bytes);
        auto it = s.live.find(block);
        if (it == s.live.end() || it->second.type != ItemType::Block) {
            // admit() is not reached on this path, so the call is counted here to keep the
            // numbering in step.
            ++s.calls;
            s.fault(it == s.live.end() ? "reallocate of an unknown address" : "reallocate of " + describe(it->second));
            return nullptr;
        }
        // Read before make(), which inserts into `live` and may invalidate `it` by a rehash.
        const size_t oldSize = it->second.size;
        // The old block still counts: growing 100 bytes to 200 needs room for 300 and can raise
        // the peak to that. On refusal the old block stays live and unchanged.
        if (!s.admit(bytes)) return nullptr;
        void *p = s.make(ItemType::Block, bytes, 0);
        if (p == nullptr) return nullptr;
        std::memcpy(p, block, oldSize < bytes ? oldSize : bytes);
        // The old block leaves without counting as a release; the new one carries this call's
        // number.
        s.drop(block, false, "reallocate");
        return p;
    }

    static void TIFSRC_CALL release(SrcServices *t, void *block) { of(t).pluginGivesBack(block, ItemType::Block, "release"); }

    static SrcObject *TIFSRC_CALL createObject(SrcServices *t, int32_t kind) {
        State &s = of(t);
        size_t size = 0;
        if (kind == SRC_OBJECT_PAGE_IMAGE) size = sizeof(SrcImageObject);
        else if (kind == SRC_OBJECT_PAGE_BREAK || kind == SRC_OBJECT_END) size = sizeof(SrcObject);
        // A kind that left size at 0 is refused, but only after admit() has counted the call.
        if (!s.admit(0) || size == 0) return nullptr;
        auto *p = static_cast<uint8_t *>(s.make(ItemType::Object, size, kind));
        if (p != nullptr) std::memcpy(p, kHeadGuard, sizeof kHeadGuard);
        return reinterpret_cast<SrcObject *>(p);
    }

    static void TIFSRC_CALL destroyObject(SrcServices *t, SrcObject *object) {
        of(t).pluginGivesBack(object, ItemType::Object, "destroyObject");
    }

    static SrcPalette *TIFSRC_CALL createPalette(SrcServices *t, int32_t colours) {
        State &s = of(t);
        if (!s.admit(0) || colours < 1 || colours > kMaxPaletteColours) return nullptr;
        // The host's word and three bytes per colour: 256 colours take 4 + 768 = 772 bytes.
        const size_t size = 4 + 3 * size_t(colours);
        auto *p = static_cast<uint8_t *>(s.make(ItemType::Palette, size, colours));
        if (p == nullptr) return nullptr;
        std::memset(p + 4, kPaletteByte, size - 4);
        const uint32_t word = uint32_t(colours);
        // paletteSize() answers from the Item, not from this word.
        std::memcpy(p, &word, 4);
        return reinterpret_cast<SrcPalette *>(p);
    }

    static void TIFSRC_CALL releasePalette(SrcServices *t, SrcPalette *palette) {
        of(t).pluginGivesBack(palette, ItemType::Palette, "releasePalette");
    }
};

Services::Services(const FaultPlan &plan) : state_(new State) {
    state_->plan = plan;
    // The table points back at this object, which must therefore stay at its address while the
    // table is in use.
    state_->table.owner = this;
    SrcServices &t = state_->table.table;
    t.allocate = &State::allocate;
    t.allocateZeroed = &State::allocateZeroed;
    t.reallocate = &State::reallocate;
    t.release = &State::release;
    t.createObject = &State::createObject;
    t.destroyObject = &State::destroyObject;
    t.createPalette = &State::createPalette;
    t.releasePalette = &State::releasePalette;
}

// Frees what is left without checking guards, so problems() has to be read earlier. Budgets that
// live blocks were drawn from must still exist here.
Services::~Services() {
    for (auto &entry : state_->live) {
        if (entry.second.budget != nullptr) entry.second.budget->give(entry.second.size);
        std::free(const_cast<void *>(entry.first));
    }
}

SrcServices *Services::table() { return &state_->table.table; }
Services *Services::from(SrcServices *table) { return reinterpret_cast<ServicesTable *>(table)->owner; }
// The call count runs on, so failAllocation still counts from construction, not from this change.
void Services::setPlan(const FaultPlan &plan) { state_->plan = plan; }
// Applies to later blocks only; those already live return their bytes to the budget they came
// from.
void Services::setBudget(BlockBudget *budget, size_t fromBytes) {
    state_->budget = budget;
    state_->budgetFrom = fromBytes;
}

size_t Services::liveBlocks() const {
    size_t n = 0;
    for (auto &e : state_->live) n += e.second.type == ItemType::Block;
    return n;
}
size_t Services::livePalettes() const {
    size_t n = 0;
    for (auto &e : state_->live) n += e.second.type == ItemType::Palette;
    return n;
}
size_t Services::liveObjects() const {
    size_t n = 0;
    for (auto &e : state_->live) n += e.second.type == ItemType::Object;
    return n;
}
size_t Services::liveBytes() const { return state_->liveBytes; }
size_t Services::peakBytes() const { return state_->peakBytes; }
uint64_t Services::allocationCalls() const { return state_->calls; }
uint64_t Services::releaseCalls() const { return state_->releases; }
const std::vector<std::string> &Services::errors() const { return state_->errors; }
const std::vector<uint64_t> &Services::releaseOrder() const { return state_->releaseOrder; }

uint64_t Services::allocationNumber(const void *block) const {
    auto it = state_->live.find(block);
    // 0 is never an item's number, as admit() counts before make() runs.
    return it == state_->live.end() ? 0 : it->second.number;
}

// Records nothing, so it can be called repeatedly. One live item may add several lines, and their
// order follows the hash table.
std::string Services::problems() const {
    std::string out;
    for (const auto &e : state_->errors) out += e + "\n";
    for (const auto &e : state_->live) {
        const auto *p = static_cast<const uint8_t *>(e.first);
        if (!tailIntact(p, e.second.size)) out += "bytes written past the end of live " + describe(e.second) + "\n";
        if (e.second.type == ItemType::Object && std::memcmp(p, kHeadGuard, sizeof kHeadGuard) != 0)
            out += "host bytes 0-15 written in live " + describe(e.second) + "\n";
        if (!e.second.hostOwned) out += "still held by the plug-in: " + describe(e.second) + "\n";
    }
    return out;
}

int32_t Services::objectKind(const SrcObject *object) const {
    auto it = state_->live.find(object);
    // 0 is none of the kinds createObject() makes, so it can stand for "not a live object".
    return it == state_->live.end() || it->second.type != ItemType::Object ? 0 : it->second.detail;
}

int32_t Services::paletteSize(const SrcPalette *palette) const {
    auto it = state_->live.find(palette);
    return it == state_->live.end() || it->second.type != ItemType::Palette ? -1 : it->second.detail;
}

void Services::freeObject(SrcObject *object) {
    // Works whether or not the object was adopted, and leaves the plug-in's release count alone.
    if (state_->lookUp(object, ItemType::Object, "host freeObject")) state_->drop(object, false, "host freeObject");
}

void Services::freePalette(SrcPalette *palette) {
    if (state_->lookUp(palette, ItemType::Palette, "host freePalette")) state_->drop(palette, false, "host freePalette");
}

void Services::adoptObject(SrcObject *object) {
    if (Item *item = state_->lookUp(object, ItemType::Object, "object handed to the host")) item->hostOwned = true;
}

void Services::adoptPalette(SrcPalette *palette) {
    Item *item = state_->lookUp(palette, ItemType::Palette, "palette handed to the host");
    if (item == nullptr) return;
    // A second handover is recorded as a fault, and the palette stays the host's.
    if (item->hostOwned) state_->fault("the same palette handed to the host twice: " + describe(*item));
    item->hostOwned = true;
}

bool Services::hostOwns(const void *item) const {
    auto it = state_->live.find(item);
    return it != state_->live.end() && it->second.hostOwned;
}

void Services::freeHostItems() {
    // Addresses are gathered first because drop() erases from `live`, which would invalidate the
    // iterator of a loop running over it.
    std::vector<const void *> owned;
    for (auto &e : state_->live)
        if (e.second.hostOwned) owned.push_back(e.first);
    for (const void *p : owned) state_->drop(p, false, "host frees what it received");
}

} // namespace refhost
