#pragma once
// The bodies of faults that alter a normal answer instead of replacing it.

#include <cstddef>
#include <string>

namespace quorvel_sim {

// The same answer in another shape: member names stay, but every text becomes
// a one-element array, every number an object {"value": n}, every array an
// object keyed "0", "1", ...; the top level stays an object. A body that is
// no JSON (a picture) becomes a JSON object of its own.
std::string wrongShapeBody(const std::string& body);

// The body followed by blanks up to `size` bytes, so that a JSON answer stays
// valid JSON and only its size is wrong.
std::string oversizedBody(const std::string& body, std::size_t size);

// The JSON object answer with one member set to a text (added when missing),
// for a reply that is right but for one value; any other body stays as it is.
std::string withMember(const std::string& body, const std::string& name, const std::string& value);

}  // namespace quorvel_sim
