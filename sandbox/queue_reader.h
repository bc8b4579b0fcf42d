#pragma once

// Reads an offline queue ({"sales": [...], "quotations": [...]}) one document at a time, so a
// large queue is held as its text and one parsed document, never as one parsed whole.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace tarvo::sandbox {

struct QueueShape {
    bool valid = false;  // JSON text whose top value is an object
    // Field errors of the lists, keyed like the validator's ("sales": "must be an array").
    nlohmann::ordered_json errors = nlohmann::ordered_json::object();
};

// Checks the text without building anything: whether it is a JSON object, and whether "sales"
// and "quotations" are lists (or null, or missing).
QueueShape checkQueue(std::string_view text);

// Hands each element of the top-level "sales" and "quotations" lists to `document`, in the
// order of the text, with the list's name. The text must have passed checkQueue.
void readQueue(
    std::string_view text,
    const std::function<void(std::string_view list, nlohmann::ordered_json document)>& document);

}  // namespace tarvo::sandbox
