/*
 * Checks that failed prints are logged as warnings. A recording backend set to fail is wrapped in
 * a VoucherPrinter. A LogCapture redirects Qt messages into its list through a global pointer
 * while it lives. Three failing prints must each throw and leave one warning of the printing
 * category, in call order.
 */
#include "printing/printer_records.h"
#include "printing/voucher_printer.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

struct LoggedLine {
    QString category;
    QtMsgType type;
    QString text;
};

// A plain function handler cannot carry state, so capture reaches the live LogCapture's list
// through this pointer, which is set only between its constructor and destructor.
std::vector<LoggedLine>* capturedLines = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    capturedLines->push_back(LoggedLine{QString::fromLatin1(context.category), type, text});
}

// Keeps every message written while it lives.
class LogCapture {
public:
    LogCapture() {
        capturedLines = &lines;
        // The previous handler is kept so the destructor can put it back.
        _previous = qInstallMessageHandler(capture);
    }
    ~LogCapture() {
        // The handler is restored before the pointer is cleared, so no message can reach capture
        // with a null list.
        qInstallMessageHandler(_previous);
        capturedLines = nullptr;
    }
    // Only warnings count: debug or info lines of the same category are skipped.
    QStringList warnings(const QString& category) const {
        QStringList texts;
        for (const LoggedLine& line : lines) {
            if (line.category == category && line.type == QtWarningMsg) texts.append(line.text);
        }
        return texts;
    }

    std::vector<LoggedLine> lines;

private:
    QtMessageHandler _previous = nullptr;
};

// A till whose voucher did not come out can be diagnosed from the log: every failed print is a
// warning of the printing category naming the job and the reason.
TEST(PrintingLog, EveryFailedPrintIsAWarning) {
    auto owned = std::make_unique<testing::RecordingPrinterBackend>();
    owned->failWith(QStringLiteral("La impresora Windows no esta lista."));
    VoucherPrinter printer(std::move(owned), Clock::system());
    const Json boletaWithoutStamp = Json::parse(R"({"document": {"type": "39", "number": "12"}})");

    // Installed after the printer is built, so only messages from the three prints are captured.
    LogCapture log;
    EXPECT_THROW(
        testing::awaitTask(printer.printText(QStringLiteral("Doc OFF-1a2b"), QStringLiteral("hola"),
                                             QStringLiteral("OFF-1a2b"))),
        PrinterException);
    EXPECT_THROW(testing::awaitTask(
                     printer.printOfficialVoucher(QStringLiteral("B-12"), boletaWithoutStamp)),
                 PrinterException);
    EXPECT_THROW(testing::awaitTask(printer.printTest()), PrinterException);

    const QStringList warnings = log.warnings(QStringLiteral("tarvo.printing"));
    // The joined text shows every captured warning if the count is wrong.
    ASSERT_EQ(warnings.size(), 3) << warnings.join('\n').toStdString();
    EXPECT_EQ(warnings[0],
              QStringLiteral("No se imprimio Doc OFF-1a2b : La impresora Windows no esta lista."));
    // Only the prefix is pinned: this reason comes from the stampless boleta, not from the
    // backend's message.
    EXPECT_TRUE(
        warnings[1].startsWith(QStringLiteral("No se imprimio el voucher B-12 : La boleta")));
    EXPECT_EQ(warnings[2], QStringLiteral("No se imprimio la pagina de prueba : La impresora "
                                          "Windows no esta lista."));
}

}  // namespace
}  // namespace tarvo
