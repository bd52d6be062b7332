// The host's JSON facility over nlohmann::ordered_json. Nothing here throws a
// JSON exception: every typed read checks the type first.
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "host/json.h"
#include "host/utils.h"
#include "runtime/json/json_document.h"
#include "runtime/json/json_parser.h"

using runtime::json::Document;
using runtime::json::Value;

namespace {

// The value at the end of the path, or nullptr when the path no longer leads anywhere.
Value* resolve(const JsonNode::Impl& impl) {
    Value* node = &impl.document->root;
    for (std::size_t index : impl.path) {
        if (auto* array = node->get_ptr<Value::array_t*>(); array && index < array->size()) {
            node = &(*array)[index];
        } else if (auto* object = node->get_ptr<Value::object_t*>();
                   object && index < object->size()) {
            // ordered_json keeps members in a vector, so a position is direct.
            node = &(object->begin() + static_cast<std::ptrdiff_t>(index))->second;
        } else {
            return nullptr;
        }
    }
    return node;
}

// A handle on the child at `index` of the parent's node. The path is sized
// once: a copy followed by a push_back allocated twice, for every child of a
// long array.
std::shared_ptr<JsonNode::Impl> childOf(const JsonNode::Impl& parent, std::size_t index,
                                        std::string name) {
    auto child = std::make_shared<JsonNode::Impl>();
    child->document = parent.document;
    child->path.reserve(parent.path.size() + 1);
    child->path.assign(parent.path.begin(), parent.path.end());
    child->path.push_back(index);
    child->name = std::move(name);
    return child;
}

std::shared_ptr<JsonNode::Impl> makeRoot(Value value, bool valid = true) {
    auto document = std::make_shared<Document>();
    document->root = std::move(value);
    document->valid = valid;
    return std::make_shared<JsonNode::Impl>(JsonNode::Impl{std::move(document), {}, {}});
}

int32_t saturate(int64_t value) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value < lo ? lo : (value > hi ? hi : value));
}

// Integer text such as "42" or "-7" (no spaces, no fraction); 0 for anything else.
int32_t integerFromText(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return 0;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (end != digits.data() + digits.size())
        return 0;
    if (error == std::errc::result_out_of_range) {
        return digits.front() == '-' ? std::numeric_limits<int32_t>::min()
                                     : std::numeric_limits<int32_t>::max();
    }
    return error == std::errc() ? saturate(value) : 0;
}

int32_t integerFromDouble(double value) {
    const double truncated = std::trunc(value);
    if (truncated <= std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (truncated >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(truncated);
}

}  // namespace

JsonNode::JsonNode() = default;
JsonNode::~JsonNode() = default;
JsonNode::JsonNode(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A copied handle refers to the same node but keeps a name of its own.
JsonNode::JsonNode(const JsonNode& other)
    : impl_(other.impl_ ? std::make_shared<Impl>(*other.impl_) : nullptr) {}
JsonNode& JsonNode::operator=(const JsonNode& other) {
    if (this != &other)
        impl_ = other.impl_ ? std::make_shared<Impl>(*other.impl_) : nullptr;
    return *this;
}
JsonNode::JsonNode(JsonNode&&) noexcept = default;
JsonNode& JsonNode::operator=(JsonNode&&) noexcept = default;

JsonNode JsonNode::parse(std::string_view text) {
    std::optional<Value> value = runtime::json::parseLinear(text);
    const bool valid = value.has_value();
    return JsonNode(makeRoot(valid ? std::move(*value) : Value(), valid));
}

JsonNode JsonNode::makeObject() {
    return JsonNode(makeRoot(Value::object()));
}
JsonNode JsonNode::makeArray() {
    return JsonNode(makeRoot(Value::array()));
}
JsonNode JsonNode::makeString(std::string_view value) {
    return JsonNode(makeRoot(Value(std::string(value))));
}

bool JsonNode::isValid() const {
    return !impl_ || impl_->document->valid;
}
bool JsonNode::isNull() const {
    return type() == JsonType::Null;
}

JsonType JsonNode::type() const {
    const Value* node = impl_ && impl_->document->valid ? resolve(*impl_) : nullptr;
    if (!node)
        return JsonType::Null;
    if (node->is_string())
        return JsonType::String;
    if (node->is_number())
        return JsonType::Number;
    if (node->is_boolean())
        return JsonType::Bool;
    if (node->is_array())
        return JsonType::Array;
    if (node->is_object())
        return JsonType::Object;
    return JsonType::Null;
}

JsonNode JsonNode::operator[](std::string_view name) const {
    if (type() != JsonType::Object)
        return JsonNode();
    const Value* node = resolve(*impl_);
    std::size_t index = 0;
    for (auto it = node->begin(); it != node->end(); ++it, ++index) {
        if (it.key() == name)
            return JsonNode(childOf(*impl_, index, it.key()));
    }
    return JsonNode();
}

std::vector<JsonNode> JsonNode::children() const {
    std::vector<JsonNode> out;
    const JsonType kind = type();
    if (kind != JsonType::Object && kind != JsonType::Array)
        return out;
    const Value* node = resolve(*impl_);
    out.reserve(node->size());
    std::size_t index = 0;
    for (auto it = node->begin(); it != node->end(); ++it, ++index)
        out.push_back(JsonNode(childOf(*impl_, index, kind == JsonType::Object ? it.key() : "")));
    return out;
}

std::size_t JsonNode::size() const {
    const JsonType kind = type();
    if (kind != JsonType::Object && kind != JsonType::Array)
        return 0;
    return resolve(*impl_)->size();
}

std::string JsonNode::name() const {
    return impl_ ? impl_->name : std::string();
}

void JsonNode::setName(std::string_view name) {
    // A detached null node still needs somewhere to keep its name.
    if (!impl_)
        impl_ = makeRoot(Value());
    impl_->name = std::string(name);
}

void JsonNode::append(const JsonNode& child) {
    const JsonType kind = type();
    if ((kind != JsonType::Object && kind != JsonType::Array) || !child.isValid())
        return;
    // Copy first: the child may live inside this very node.
    Value value;
    if (child.impl_) {
        if (const Value* source = resolve(*child.impl_))
            value = *source;
    }
    Value* node = resolve(*impl_);
    if (kind == JsonType::Array) {
        node->push_back(std::move(value));
    } else {
        // A second member of the same name replaces the first in its place.
        (*node)[child.name()] = std::move(value);
    }
}

int32_t JsonNode::asInt() const {
    const JsonType kind = type();
    if (kind == JsonType::Null || kind == JsonType::Array || kind == JsonType::Object)
        return 0;
    const Value* node = resolve(*impl_);
    if (node->is_number_unsigned()) {
        const auto v = node->get<uint64_t>();
        return v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                   ? std::numeric_limits<int32_t>::max()
                   : static_cast<int32_t>(v);
    }
    if (node->is_number_integer())
        return saturate(node->get<int64_t>());
    if (node->is_number_float())
        return integerFromDouble(node->get<double>());
    if (node->is_boolean())
        return node->get<bool>() ? 1 : 0;
    return integerFromText(node->get_ref<const std::string&>());
}

std::string JsonNode::asText() const {
    const JsonType kind = type();
    if (kind == JsonType::Null || kind == JsonType::Array || kind == JsonType::Object)
        return {};
    const Value* node = resolve(*impl_);
    if (node->is_string())
        return node->get<std::string>();
    if (node->is_number_unsigned())
        return std::to_string(node->get<uint64_t>());
    if (node->is_number_integer())
        return std::to_string(node->get<int64_t>());
    // Floats and booleans: the library writes floats as their shortest
    // round-trip text.
    return node->dump();
}

std::wstring JsonNode::asWideText() const {
    return utf8ToWide(asText());
}

JsonNode JsonNode::copy() const {
    if (!impl_)
        return JsonNode();
    const Value* node = resolve(*impl_);
    auto root = makeRoot(node && impl_->document->valid ? *node : Value(), impl_->document->valid);
    root->name = impl_->name;
    return JsonNode(std::move(root));
}

std::string JsonNode::dump() const {
    if (!isValid())
        return {};
    const Value* node = impl_ ? resolve(*impl_) : nullptr;
    if (!node)
        return "null";
    // Text built with makeString may hold invalid UTF-8: replace, do not throw.
    return node->dump(-1, ' ', false, Value::error_handler_t::replace);
}
