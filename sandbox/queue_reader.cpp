/*
 * Streams a JSON text through a SAX handler and hands out the elements of its top-level "sales"
 * and "quotations" arrays one at a time. The handler tracks depth: depth 1 holds the top-level
 * keys and depth 2 the list elements. Only an element at depth 2 is built into a Json value, and
 * it is passed with its list name to the callback when it closes. checkQueue runs the handler
 * without a callback to report the shape, while readQueue delivers elements as the parse reaches
 * them.
 */
#include "sandbox/queue_reader.h"

#include <vector>

namespace tarvo::sandbox {

namespace {

using Json = nlohmann::ordered_json;

// Follows the parse event by event. Only the element of a list being read is ever built; the
// other values of the text are passed over.
class QueueEvents final : public nlohmann::json_sax<Json> {
public:
    using Document = std::function<void(std::string_view, Json)>;

    // Without `document` nothing is built: the shape is only checked.
    explicit QueueEvents(const Document* document) : _document(document) {}

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override {
        return scalar(Json(value));
    }
    bool string(string_t& value) override { return scalar(Json(std::move(value))); }
    // Binary values are treated as null.
    bool binary(binary_t&) override { return scalar(Json(nullptr)); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Inside an element, the key names the next member. At depth 1 it selects the list being read,
    // and any other key clears the selection so that its value is skipped.
    bool key(string_t& name) override {
        if (!_building.empty()) {
            _key = std::move(name);
        } else if (_depth == 1) {
            _topList = name == "sales" || name == "quotations" ? name : std::string();
        }
        return true;
    }

    // Returning false stops the parse. Elements read before the error have already gone to the
    // callback.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        _valid = false;
        return false;
    }

    // A text whose top value is an array or a scalar is invalid even if it parses cleanly.
    bool valid() const { return _valid && _topIsObject; }
    const Json& errors() const { return _errors; }

private:
    bool scalar(Json value) {
        if (!_building.empty()) {
            append(std::move(value));
        } else if (_depth == 0) {
            _topIsObject = false;
        } else if (_depth == 1 && !_topList.empty() && !value.is_null()) {
            // A null list value is accepted and yields nothing; any other scalar records an error.
            notAList();
        } else if (_depth == 2 && !_list.empty() && _document) {
            (*_document)(_list, std::move(value));
        }
        return true;
    }

    bool open(Json container) {
        const bool isArray = container.is_array();
        if (!_building.empty()) {
            _building.push_back(&append(std::move(container)));
        } else if (_depth == 0) {
            _topIsObject = !isArray;
        } else if (_depth == 1 && !_topList.empty()) {
            // An array under a list key starts delivery; an object there records an error and its
            // contents are skipped.
            if (isArray) {
                _list = _topList;
            } else {
                notAList();
            }
        } else if (_depth == 2 && !_list.empty() && _document) {
            _element = std::move(container);
            _building.push_back(&_element);
        }
        ++_depth;
        return true;
    }

    bool close() {
        // Depth drops first, so closing the list array brings it back to 1 and ends delivery of
        // that list.
        --_depth;
        if (!_building.empty()) {
            _building.pop_back();
            // The outermost built container has closed, so the complete element goes to the
            // callback.
            if (_building.empty()) (*_document)(_list, std::move(_element));
        } else if (_depth == 1) {
            _list.clear();
        }
        return true;
    }

    // Adds a value to the container being built; pointers to the open containers stay valid,
    // as only the innermost one grows.
    Json& append(Json value) {
        Json& container = *_building.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return container.back();
        }
        Json& slot = container[_key];
        slot = std::move(value);
        return slot;
    }

    // A second bad value under the same key replaces the message instead of adding another.
    void notAList() { _errors[_topList] = Json::array({"The " + _topList + " must be an array."}); }

    const Document* _document;
    int _depth = 0;
    bool _valid = true;
    bool _topIsObject = false;
    std::string _topList;  // the top-level key being read, when it names a list of documents
    std::string _list;     // the list whose elements are being read
    // Member name for the next value appended to an object being built.
    std::string _key;
    Json _element;
    // The open containers of the current element, innermost last; empty when no element is being
    // built.
    std::vector<Json*> _building;
    Json _errors = Json::object();
};

}  // namespace

// With no callback nothing is built, so only the shape is checked. valid needs both a clean parse
// and an object at the top.
QueueShape checkQueue(std::string_view text) {
    QueueEvents events(nullptr);
    QueueShape shape;
    const bool parsed = Json::sax_parse(text, &events);
    shape.valid = parsed && events.valid();
    shape.errors = events.errors();
    return shape;
}

// Nothing is returned, so this call reports no errors; the callback sees only the elements parsed
// before any failure.
void readQueue(std::string_view text,
               const std::function<void(std::string_view list, Json document)>& document) {
    QueueEvents events(&document);
    Json::sax_parse(text, &events);
}

}  // namespace tarvo::sandbox
