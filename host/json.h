// The host's JSON facility.
//
// A JsonNode is a handle on a node inside a document; copying the handle
// shares the node (use copy() for an independent tree). Nothing here throws:
// a failed parse gives an invalid node, a missing member gives a null node,
// and reading a value of another type gives the empty value. Members keep
// document order. Handles of one document must not be used from two threads
// at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class JsonType : int {
    Null = 0,
    String = 1,
    Number = 2,
    Bool = 3,
    Array = 4,
    Object = 5,
};

class JsonNode {
  public:
    JsonNode();  // a null node
    ~JsonNode();
    JsonNode(const JsonNode&);
    JsonNode& operator=(const JsonNode&);
    JsonNode(JsonNode&&) noexcept;
    JsonNode& operator=(JsonNode&&) noexcept;

    // Parses UTF-8 text. Invalid input gives a node for which isValid() is false.
    static JsonNode parse(std::string_view text);
    static JsonNode makeObject();
    static JsonNode makeArray();
    static JsonNode makeString(std::string_view value);

    bool isValid() const;
    bool isNull() const;  // also true for a missing member
    JsonType type() const;

    // Member by name; a null node when missing or when this is no object.
    JsonNode operator[](std::string_view name) const;
    // Children of an object or array, in order; empty otherwise.
    std::vector<JsonNode> children() const;
    std::size_t size() const;

    // The node's name inside its parent object (empty otherwise).
    std::string name() const;
    // Gives the node a name, used when it is appended to an object.
    void setName(std::string_view name);
    // Appends a copy of child to this object (under the child's name) or array.
    void append(const JsonNode& child);

    // Value as a 32-bit integer: numbers (truncated toward zero), numeric text
    // and booleans; 0 otherwise.
    int32_t asInt() const;
    // Value as UTF-8 text: strings as they are, numbers as their exact decimal
    // text, booleans as "true"/"false"; empty for null, arrays and objects.
    std::string asText() const;
    std::wstring asWideText() const;

    JsonNode copy() const;
    // Compact serialisation; empty for an invalid node.
    std::string dump() const;

    struct Impl;

  private:
    explicit JsonNode(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};
