// The library's own ordered parser looks a new member's name up by comparing
// it with every member before it, so an object of n members costs n²: a reply
// of many thousand names would hold its thread for seconds or minutes. Here
// the library only reads the text and reports what it finds; each object's
// members are gathered in a plain vector beside an index by name and become
// an ordered object once complete, every member moved, never compared with
// the others.
#include "runtime/json/json_parser.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/json/json_limits.h"

namespace runtime::json {
namespace {

using Member = std::pair<std::string, Value>;

// Positions of an object's members, found by name in constant time without
// keeping a second copy of each name: an open-addressing table of (hash,
// position), at most half full. Small objects are scanned instead: for them
// a table costs more than it saves.
class MemberIndex {
  public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit MemberIndex(const std::vector<Member>& members) : members_(members) {}

    // Position of the member called name, or npos.
    std::size_t find(std::string_view name) const {
        if (slots_.empty()) {
            for (std::size_t i = 0; i < members_.size(); ++i) {
                if (members_[i].first == name)
                    return i;
            }
            return npos;
        }
        const std::size_t hash = hashOf(name);
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.position == npos)
                return npos;
            if (slot.hash == hash && members_[slot.position].first == name)
                return slot.position;
        }
    }

    // Call after appending a member.
    void added() {
        if (!slots_.empty()) {
            if (2 * (members_.size()) > slots_.size())
                grow();
            place(hashOf(members_.back().first), members_.size() - 1);
        } else if (members_.size() == kScanLimit) {
            grow();
            for (std::size_t i = 0; i < members_.size(); ++i)
                place(hashOf(members_[i].first), i);
        }
    }

  private:
    static constexpr std::size_t kScanLimit = 16;

    struct Slot {
        std::size_t hash;
        std::size_t position;  // npos: empty
    };

    static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }
    std::size_t mask() const { return slots_.size() - 1; }

    void place(std::size_t hash, std::size_t position) {
        std::size_t i = hash & mask();
        while (slots_[i].position != npos)
            i = (i + 1) & mask();
        slots_[i] = {hash, position};
    }

    // Doubles the table (a power of two), keeping what it holds.
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(4 * kScanLimit, 2 * old.size()), Slot{0, npos});
        for (const Slot& slot : old) {
            if (slot.position != npos)
                place(slot.hash, slot.position);
        }
    }

    const std::vector<Member>& members_;
    std::vector<Slot> slots_;
};

// An array or object being read.
struct Open {
    explicit Open(bool isObject) : isObject(isObject), index(members) {}
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

    const bool isObject;
    std::vector<Value> items;     // an array's
    std::vector<Member> members;  // an object's, in document order
    MemberIndex index;            // refers to members
    std::size_t slot = 0;         // where the next value of the object goes
};

// Receives the library's events while it reads the text. Containers are kept
// in a deque, which never moves an element when one is added or removed at
// its end: each index refers to its own object's members.
class Builder {
  public:
    bool null() { return put(Value()); }
    bool boolean(bool value) { return put(Value(value)); }
    bool number_integer(Value::number_integer_t value) { return put(Value(value)); }
    bool number_unsigned(Value::number_unsigned_t value) { return put(Value(value)); }
    bool number_float(Value::number_float_t value, const std::string& /*text*/) {
        return put(Value(value));
    }
    bool string(std::string& value) { return put(Value(std::move(value))); }
    bool binary(Value::binary_t& /*value*/) { return false; }  // not in JSON text

    bool start_object(std::size_t /*elements*/) { return open(true); }
    bool start_array(std::size_t /*elements*/) { return open(false); }

    bool key(std::string& name) {
        Open& object = open_.back();
        const std::size_t found = object.index.find(name);
        if (found != MemberIndex::npos) {
            object.slot = found;  // the first one's place, the last one's value
            return true;
        }
        object.slot = object.members.size();
        object.members.emplace_back(std::move(name), Value());
        object.index.added();
        return true;
    }

    bool end_object() {
        Value object = Value::object();
        auto& members = *object.get_ptr<Value::object_t*>();
        members.reserve(open_.back().members.size());
        for (Member& member : open_.back().members)
            members.emplace_back(std::move(member.first), std::move(member.second));
        open_.pop_back();
        return put(std::move(object));
    }

    bool end_array() {
        Value array = Value::array();
        *array.get_ptr<Value::array_t*>() = std::move(open_.back().items);
        open_.pop_back();
        return put(std::move(array));
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) {
        return false;
    }

    Value takeRoot() { return std::move(root_); }

  private:
    bool open(bool isObject) {
        // Deeper documents are refused: copying and writing a tree recurse
        // once per level.
        if (open_.size() >= kMaxNesting)
            return false;
        open_.emplace_back(isObject);
        return true;
    }

    bool put(Value value) {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (Open& parent = open_.back(); parent.isObject) {
            parent.members[parent.slot].second = std::move(value);
        } else {
            parent.items.push_back(std::move(value));
        }
        return true;
    }

    std::deque<Open> open_;
    Value root_;
};

}  // namespace

std::optional<Value> parseLinear(std::string_view text) {
    Builder builder;
    if (!Value::sax_parse(text.begin(), text.end(), &builder))
        return std::nullopt;
    return builder.takeRoot();
}

}  // namespace runtime::json
