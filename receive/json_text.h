// Small helpers for JSON text that the receiving side reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/json.h"

// Makes text safe to place between the double quotes of a JSON string: a
// double quote and a backslash get a backslash before them, control
// characters (below 0x20) become \u00XX. Every other byte, UTF-8 sequences
// included, is copied unchanged.
std::string EscapeJsonText(std::string_view text);

// Reads a signed decimal integer from the beginning of text, as strtoll does:
// optional leading white space and sign, then digits up to the first
// non-digit. No digits gives 0; a value beyond the 64-bit range gives the
// nearest limit.
int64_t ParseLeadingInt64(std::string_view text);

// The node's value as text (a number gives its decimal text, a missing or
// null node empty text) read with ParseLeadingInt64.
int64_t JsonToInt64(const JsonNode& node);

// The elements of an array node; empty for any other node, so that a member
// of the wrong type reads as an empty list.
std::vector<JsonNode> JsonArrayItems(const JsonNode& node);
