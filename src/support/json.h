#pragma once

#include <nlohmann/json.hpp>

namespace daon {

// Keys keep the order in which they were inserted, so records serialise in their fixed key order.
using Json = nlohmann::ordered_json;

}  // namespace daon
