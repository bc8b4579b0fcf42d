#include "backend/catalogue_loader.h"

#include "backend/catalogue_page.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace tarvo::detail {

namespace {

// Requests in flight at once: enough to hide the round trip of each page, few enough not to crowd
// a small account server (and below the six connections Qt opens to one host).
constexpr int kPagesInFlight = 4;

// A server that keeps answering full pages (one that ignores "page", say) would otherwise be read
// for ever; a million products is far beyond any shop, and the load then fails instead of
// silently keeping a part of the catalogue.
constexpr std::int64_t kMostPages = 4000;

// The most products a catalogue may hold: twice the largest shop the POS is built for. Past it the
// load fails as too large instead of growing without end (pages of up to a thousand entries
// could otherwise pile up millions of records before the page limit is reached).
constexpr std::size_t kMostProducts = 200000;

// Everything the reading shares with the requests it has started. The requests hold it (and
// through it the TarvoApi and its network core), so nothing dangles if the caller goes away.
struct CatalogueLoad {
    explicit CatalogueLoad(TarvoApi client) : api(std::move(client)) {}

    TarvoApi api;
    double taxRate = 0;
    int pageSize = 0;
    CatalogueProgress onProgress;

    std::vector<Product> result;
    std::optional<std::int64_t> lastPage;
    std::int64_t appliedPage = 0;  // pages up to this one are in the result
    bool more = true;              // the pages applied so far ask for the next one
    bool overflow = false;         // they brought more than kMostProducts
    int pagesRead = 0;
    std::optional<int> pagesKnown;

    // The batch being fetched: pages firstPage..lastBatchPage, slot i holding firstPage + i.
    std::int64_t firstPage = 0;
    std::int64_t lastBatchPage = 0;
    std::int64_t nextToFetch = 0;
    std::vector<std::optional<CataloguePage>> fetched;
    std::exception_ptr failure;
    std::int64_t failedPage = 0;

    bool mayFetch() const { return more && !failure && nextToFetch <= lastBatchPage; }

    // Applies one page, in order, as the one-after-another reading would, and says whether that
    // reading would ask for the next page.
    void apply(std::int64_t number, CataloguePage& page) {
        if (number == 1 && page.total.has_value() && *page.total > 0) {
            result.reserve(static_cast<std::size_t>(
                std::min<std::int64_t>(*page.total, static_cast<std::int64_t>(kMostProducts))));
        }
        const std::size_t received = page.products.size();
        if (result.size() + received > kMostProducts) {
            // Ends the reading; the load then fails with the reason.
            overflow = true;
            more = false;
            return;
        }
        result.insert(result.end(), std::make_move_iterator(page.products.begin()),
                      std::make_move_iterator(page.products.end()));
        page.products = {};
        appliedPage = number;
        if (page.hasMeta) lastPage = page.lastPage;
        if (lastPage.has_value()) {
            more = page.currentPage.value_or(number) < *lastPage && number + 1 <= *lastPage;
        } else {
            more = received >= static_cast<std::size_t>(pageSize);
        }
    }

    // Applies the fetched pages that are next in order.
    void applyReadyPages() {
        while (more && appliedPage < lastBatchPage) {
            auto& waiting = fetched[static_cast<std::size_t>(appliedPage + 1 - firstPage)];
            if (!waiting.has_value()) return;
            CataloguePage page = std::move(*waiting);
            waiting.reset();
            apply(appliedPage + 1, page);
        }
    }

    void report(const CataloguePage& page) {
        ++pagesRead;
        if (page.hasMeta) {
            pagesKnown.reset();
            if (page.lastPage.has_value() && *page.lastPage > 0) {
                pagesKnown = static_cast<int>(std::min(*page.lastPage, kMostPages));
            }
        }
        if (onProgress) onProgress(pagesRead, pagesKnown);
    }
};

// Takes the next page of the batch until none is left (or the reading has ended or failed).
// Never raises: a failure is kept for the reading to judge.
QCoro::Task<> fetchPages(std::shared_ptr<CatalogueLoad> load) {
    while (load->mayFetch()) {
        const std::int64_t number = load->nextToFetch++;
        try {
            auto request =
                load->api.get(QStringLiteral("products"), true,
                              catalogueQuery(number, load->pageSize), ReplySize::cataloguePage);
            const ApiReply reply = co_await std::move(request);
            CataloguePage page = readCataloguePage(reply, load->taxRate);
            load->report(page);
            load->fetched[static_cast<std::size_t>(number - load->firstPage)] = std::move(page);
            load->applyReadyPages();
        } catch (...) {
            if (!load->failure || number < load->failedPage) {
                load->failure = std::current_exception();
                load->failedPage = number;
            }
        }
    }
}

QCoro::Task<> fetchBatch(std::shared_ptr<CatalogueLoad> load, std::int64_t first,
                         std::int64_t last) {
    load->firstPage = first;
    load->lastBatchPage = last;
    load->nextToFetch = first;
    load->fetched.assign(static_cast<std::size_t>(last - first + 1), std::nullopt);

    // Start together, then await all: no request outlives the reading, so the progress callback
    // is never called after the load has returned.
    std::vector<QCoro::Task<>> workers;
    const auto count = std::min<std::int64_t>(kPagesInFlight, last - first + 1);
    for (std::int64_t i = 0; i < count; ++i) workers.push_back(fetchPages(load));
    for (auto& worker : workers) co_await std::move(worker);

    // Stopped short of what the reading needs: the first failing page decides.
    if (load->more && load->appliedPage < last && load->failure) {
        std::rethrow_exception(load->failure);
    }
    load->fetched.clear();
    load->failure = nullptr;
}

}  // namespace

Json catalogueQuery(std::int64_t page, int perPage) {
    Json query = Json::object();
    query["page"] = page;
    query["per_page"] = perPage;
    query["sort"] = "name";
    query["direction"] = "asc";
    return query;
}

QCoro::Task<std::vector<Product>> loadCatalogue(TarvoApi api, double defaultTaxRate,
                                                CatalogueProgress onProgress, int pageSize) {
    auto load = std::make_shared<CatalogueLoad>(std::move(api));
    load->taxRate = defaultTaxRate;
    load->pageSize = pageSize;
    load->onProgress = std::move(onProgress);

    while (load->more) {
        const std::int64_t next = load->appliedPage + 1;
        if (next > kMostPages) {
            throw ApiException(QStringLiteral("El catalogo del servidor no termina: se leyeron "
                                              "%1 paginas sin llegar a la ultima.")
                                   .arg(kMostPages),
                               200);
        }
        const std::int64_t last =
            load->lastPage.has_value() ? std::min(*load->lastPage, kMostPages) : next;
        co_await fetchBatch(load, next, std::max(next, last));
    }
    if (load->overflow) {
        throw ApiException(QStringLiteral("El catalogo del servidor supera los 200.000 productos "
                                          "que este equipo puede cargar."),
                           200);
    }
    co_return std::move(load->result);
}

}  // namespace tarvo::detail
