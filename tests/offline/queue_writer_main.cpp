// Queues sales into the offline queue of a preferences file, one after another, until it is
// killed. After each enqueue has returned it writes the sale's client UUID and a newline to
// standard output in one write, so the parent knows which sales the cashier saw as queued.
//
//     tarvo_offline_queue_writer <preferences file> <account URL> <UUID prefix>

#include "offline/offline_store.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"

#include <QString>

#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <preferences file> <account URL> <UUID prefix>\n", argv[0]);
        return 2;
    }
    tarvo::PreferencesStore preferences(QString::fromLocal8Bit(argv[1]));
    tarvo::OfflineStore store(preferences, tarvo::Clock::system());
    const QString account = QString::fromLocal8Bit(argv[2]);
    const std::string prefix = argv[3];
    try {
        for (int index = 0;; ++index) {
            const std::string uuid = prefix + "-" + std::to_string(index);
            tarvo::PendingOfflineItem item;
            item.type = QStringLiteral("sale");
            item.clientUuid = QString::fromStdString(uuid);
            item.payload = tarvo::Json{{"client_uuid", uuid},
                                       {"voucher_type", "comprobante"},
                                       {"payment_method", "efectivo"},
                                       {"items", {{{"product_id", 12}, {"quantity", 1}}}}};
            item.createdAt = tarvo::Clock::system().now();
            store.appendPending(account, item);
            const std::string line = uuid + "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size())) return 3;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "enqueue failed: %s\n", error.what());
        return 1;
    }
}
