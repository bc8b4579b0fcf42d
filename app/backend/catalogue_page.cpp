/*
 * Reads one products reply into Product records by streaming SAX events. PageHandler moves from
 * the start to the top-level object, into the "data" list and into each product object. It keeps
 * only "meta", "success" and the product keys, building them with ValueBuilder, and skips every
 * other value by counting its depth. When anything irregular appears it stops, and
 * readCataloguePage reads the reply again through readCataloguePageTree, which decodes the whole
 * tree and raises the proper error. Both paths take their paging facts from readMeta.
 */
#include "backend/catalogue_page.h"

#include "core/value_helpers.h"

#include <array>
#include <string_view>

namespace tarvo::detail {

namespace {

// The keys Product::fromJson reads; the streaming reader keeps these and skips the rest.
constexpr std::array<std::string_view, 12> kProductKeys{
    "id",       "name",        "barcode",           "sku",       "price",       "tax_rate",
    "category", "is_weighted", "weight_step_grams", "image_url", "category_id", "stock_display",
};

bool isProductKey(std::string_view key) {
    for (const std::string_view known : kProductKeys) {
        if (key == known) return true;
    }
    return false;
}

// "last_page" counts only as an integer numeral: 3 and "3" do, 3.0 does not.
std::optional<std::int64_t> lastPageOf(const Json& meta) {
    const Json* value = member(meta, "last_page");
    if (value == nullptr) return std::nullopt;
    // The value's text form is wrapped as a JSON string, so the number 3 and the string "3" reach
    // asInt in the same form.
    return asInt(Json(toStd(textForm(*value))));
}

// The paging facts of a reply object (the whole reply, or only its "meta" and "success").
void readMeta(const Json& reply, CataloguePage& page) {
    const Json* meta = member(reply, "meta");
    // A "meta" that is missing or is not an object leaves hasMeta false and every paging field
    // empty. The loader then decides from how full the page is.
    if (meta == nullptr || !meta->is_object()) return;
    page.hasMeta = true;
    if (const Json* current = member(*meta, "current_page")) page.currentPage = asInt(*current);
    page.lastPage = lastPageOf(*meta);
    if (const Json* total = member(*meta, "total")) page.total = asInt(*total);
}

bool isSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

// What the streaming reader builds besides products ("meta", "success" and the product keys) is
// small in any real page; more than this is left to the tree reader, whose own bounds decide.
constexpr std::size_t kMostBuiltValues = 20000;
// Nesting deeper than this anywhere in the reply stops the stream and hands the reply to the tree
// reader.
constexpr int kMostDepth = 64;

// Builds one JSON value from SAX events (a scalar, or a whole object or list).
class ValueBuilder {
public:
    // Points the builder at the slot where a captured value goes. The next scalar or container
    // fills that slot.
    void begin(Json& target) {
        _root = &target;
        _stack.clear();
        _active = true;
    }
    bool active() const { return _active; }

    template <typename Value>
    void scalar(Value&& value) {
        place(Json(std::forward<Value>(value)));
        // A lone scalar completes the capture at once. Inside a container, the builder stays
        // active until the matching close.
        if (_stack.empty()) _active = false;
    }
    void key(const std::string& name) { _key = name; }
    void open(Json container) { _stack.push_back(&place(std::move(container))); }
    void close() {
        _stack.pop_back();
        if (_stack.empty()) _active = false;
    }

private:
    // Puts the value at the root, at the end of an open array, or under the last key given in an
    // open object. It returns the placed value so that an opened container can be pushed as the
    // new parent.
    Json& place(Json value) {
        if (_stack.empty()) {
            *_root = std::move(value);
            return *_root;
        }
        Json& parent = *_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return parent.back();
        }
        // A repeated key overwrites the earlier value, in the same way the tree reader keeps the
        // last one.
        Json& entry = parent[_key];
        entry = std::move(value);
        return entry;
    }

    Json* _root = nullptr;
    std::vector<Json*> _stack;
    std::string _key;
    bool _active = false;
};

// Streams a products reply. Stops (returns false) on anything the tree reader must judge.
class PageHandler : public nlohmann::json_sax<Json> {
public:
    explicit PageHandler(double defaultTaxRate) : _taxRate(defaultTaxRate) {}

    // Set when the handler stopped on something the tree reader must judge; the caller then reads
    // the whole reply again.
    bool irregular = false;
    bool tooManyEntries = false;     // "data" has more than kMostCataloguePageEntries entries
    Json topLevel = Json::object();  // "meta" and "success", as sent
    std::vector<Product> products;

    bool null() override { return value(nullptr); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(number_integer_t v) override { return value(v); }
    bool number_unsigned(number_unsigned_t v) override { return value(v); }
    bool number_float(number_float_t v, const string_t&) override { return value(v); }
    bool string(string_t& v) override { return value(v); }
    bool binary(binary_t&) override { return refuse(); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Keys inside a skipped value are ignored, and keys inside a capture go to the builder. At the
    // top, a key decides the fate of the next value. Inside a product, it names the field.
    bool key(string_t& name) override {
        if (_skipDepth > 0) return true;
        if (_builder.active()) {
            _builder.key(name);
            return true;
        }
        if (_where == Where::top) {
            _topKey = name;
            if (name == "data") {
                // A second "data" key stops the stream, because products from the first list would
                // already have been kept.
                if (_sawData) return refuse();  // the tree keeps the last one; leave it to it
                _sawData = true;
            }
        } else if (_where == Where::product) {
            _productKey = name;
        }
        return true;
    }

    // Malformed JSON never raises here. Refusing sends the reply to the tree reader, whose decode
    // gives the error message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return refuse();
    }

private:
    enum class Where { start, top, data, product, end };

    bool refuse() {
        irregular = true;
        return false;
    }

    // What happens to the value that starts now, at the current place.
    enum class Fate { skip, capture, enterData, enterProduct, emptyData, refuse };
    // Examples at the top level: "data": [ ] enters the list, "data": null counts as an empty
    // list, and "data": 5 or "data": {} refuses. "meta" and "success" are captured, and any other
    // top-level key is skipped.
    Fate fateOfValue(bool isContainer, bool isArray, bool isNull) const {
        switch (_where) {
            case Where::top:
                if (_topKey == "data") {
                    if (isArray) return Fate::enterData;
                    return isNull ? Fate::emptyData : Fate::refuse;
                }
                if (_topKey == "meta" || _topKey == "success") return Fate::capture;
                return Fate::skip;
            case Where::data:
                return isContainer && !isArray ? Fate::enterProduct : Fate::skip;
            case Where::product:
                return isProductKey(_productKey) ? Fate::capture : Fate::skip;
            default:
                return Fate::refuse;
        }
    }

    Json& captureTarget() {
        return _where == Where::product ? _product[_productKey] : topLevel[_topKey];
    }

    // Counts an entry of "data" that starts now; false once there are too many.
    bool countEntry() {
        // Only values that start directly inside "data" are counted, objects or not. Entry 1001
        // stops the parse with tooManyEntries rather than irregular.
        if (_where != Where::data || ++_entries <= kMostCataloguePageEntries) return true;
        tooManyEntries = true;
        return false;
    }

    template <typename Value>
    bool value(Value&& v) {
        if (_skipDepth > 0) return true;
        if (_builder.active()) {
            // Every scalar and container inside a capture counts toward kMostBuiltValues across
            // the whole page. Past that limit, the tree reader takes over.
            if (++_built > kMostBuiltValues) return refuse();
            _builder.scalar(std::forward<Value>(v));
            return true;
        }
        // This check runs before the fate, so a scalar entry of "data" is counted even though it
        // is then skipped.
        if (!countEntry()) return false;
        const bool isNull = std::is_same_v<std::decay_t<Value>, std::nullptr_t>;
        switch (fateOfValue(false, false, isNull)) {
            case Fate::capture:
                captureTarget() = Json(std::forward<Value>(v));
                return true;
            case Fate::skip:
            case Fate::emptyData:
                return true;
            default:
                return refuse();
        }
    }

    bool open(Json container) {
        // Depth counts every open, skipped ones included, and close lowers it for every close.
        if (++_depth > kMostDepth) return refuse();
        if (_skipDepth > 0) {
            ++_skipDepth;
            return true;
        }
        if (_builder.active()) {
            if (++_built > kMostBuiltValues) return refuse();
            _builder.open(std::move(container));
            return true;
        }
        if (!countEntry()) return false;
        if (_where == Where::start) {
            if (!container.is_object()) return refuse();  // the tree reader says why
            _where = Where::top;
            return true;
        }
        switch (fateOfValue(true, container.is_array(), false)) {
            case Fate::skip:
                // A skipped container only tracks depth. Its keys and values are dropped until the
                // matching close brings _skipDepth back to zero.
                _skipDepth = 1;
                return true;
            case Fate::capture:
                _builder.begin(captureTarget());
                _builder.open(std::move(container));
                return true;
            case Fate::enterData:
                _where = Where::data;
                return true;
            case Fate::enterProduct:
                _where = Where::product;
                // Each product object starts an empty object that its product keys are captured
                // into. It becomes a Product when it closes.
                _product = Json::object();
                return true;
            default:
                return refuse();
        }
    }

    bool close() {
        --_depth;
        if (_skipDepth > 0) {
            --_skipDepth;
            return true;
        }
        if (_builder.active()) {
            _builder.close();
            return true;
        }
        switch (_where) {
            case Where::product:
                try {
                    // Product::fromJson sees the same keys it would read from the full object,
                    // since only the keys it reads were captured.
                    products.push_back(Product::fromJson(_product, _taxRate));
                } catch (const JsonShapeError&) {
                    return refuse();  // raised again, in order, by the tree reader
                }
                _where = Where::data;
                return true;
            case Where::data:
                _where = Where::top;
                return true;
            case Where::top:
                _where = Where::end;
                return true;
            default:
                return refuse();
        }
    }

    double _taxRate;
    Where _where = Where::start;
    std::string _topKey;
    std::string _productKey;
    bool _sawData = false;
    int _skipDepth = 0;
    int _depth = 0;
    std::size_t _entries = 0;
    std::size_t _built = 0;
    Json _product;
    ValueBuilder _builder;
};

}  // namespace

CataloguePage readCataloguePageTree(const ApiReply& reply, double defaultTaxRate) {
    // A failed reply raises here, before any product is read.
    const Json decoded = TarvoApi::decode(reply);
    TarvoApi::ensureSuccess(reply, decoded);
    CataloguePage page;
    const Json& entries = listAt(decoded, "data");
    // The size check comes before any product is built. Entries that are not objects count toward
    // the limit but are then skipped.
    if (entries.size() > kMostCataloguePageEntries)
        throw ApiException::replyTooLarge(reply.statusCode);
    for (const Json& element : entries) {
        if (element.is_object())
            page.products.push_back(Product::fromJson(element, defaultTaxRate));
    }
    readMeta(decoded, page);
    return page;
}

CataloguePage readCataloguePage(const ApiReply& reply, double defaultTaxRate) {
    // A failed status goes straight to the tree reader, so the failure keeps that reader's
    // message.
    if (!isSuccessStatus(reply.statusCode)) return readCataloguePageTree(reply, defaultTaxRate);

    PageHandler handler(defaultTaxRate);
    handler.products.reserve(250);
    const bool parsed = Json::sax_parse(reply.body.constBegin(), reply.body.constEnd(), &handler);
    // Too many entries fails at once, without reading the reply again as a tree.
    if (handler.tooManyEntries) throw ApiException::replyTooLarge(reply.statusCode);
    const Json* success = member(handler.topLevel, "success");
    // Only a boolean false counts as refused. A missing or non-boolean "success" lets the streamed
    // page stand.
    const bool refused = success != nullptr && success->is_boolean() && !success->get<bool>();
    if (!parsed || handler.irregular || refused)
        return readCataloguePageTree(reply, defaultTaxRate);

    if (reply.onSuccess) reply.onSuccess();
    CataloguePage page;
    page.products = std::move(handler.products);
    readMeta(handler.topLevel, page);
    return page;
}

}  // namespace tarvo::detail
