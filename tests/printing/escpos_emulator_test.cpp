// The emulator printer's files: a folder of the user's own (facturas carry RUTs and names), files
// only the user reads, nothing ever written through a link planted in the folder's or a file's
// place, and the drawer pulse shown in the text and on the paper.

#include "printing/escpos_emulator.h"
#include "printing/escpos_builder.h"
#include "printing/escpos_interpreter.h"
#include "printing/printer_backend.h"
#include "printing/voucher_printer.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/qt_printers.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvo {
namespace {

#ifndef _WIN32

// An unreadable or missing file reads as empty, so a comparison fails on content instead of
// throwing.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed ASSERT here returns only from this helper, and the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The permission bits of the path itself (a link is not followed).
int modeOf(const QString& path) {
    // lstat reports on the link itself. A missing path gives -1, and the mask keeps the permission
    // bits together with setuid, setgid and sticky.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// The smallest realistic job: initialize, one text line and a cut.
QByteArray receiptJob(const QString& line) {
    detail::EscPosBuilder builder;
    builder.initialize();
    builder.text(line);
    builder.cut();
    return builder.bytes();
}

class EscPosEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        savedTmp = qgetenv("TMPDIR");
        // emulatorFolder() is resolved under TMPDIR, so each test works inside its own temporary
        // folder.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
    }
    void TearDown() override {
        // Lets the emulator finish its picture output before TMPDIR is restored and the temporary
        // folder is removed.
        waitForEmulatorPictures();
        qputenv("TMPDIR", savedTmp);
    }

    QString folder() const { return QDir::fromNativeSeparators(emulatorFolder()); }
    // top() is the per-user folder that holds the emulator's folder.
    QString top() const { return QFileInfo(folder()).path(); }
    QString file(const QString& name) const { return QDir(folder()).filePath(name); }

    QString write(const QByteArray& bytes, const QString& preview, const QString& jobId) {
        // Returns the folder the job was written to, with separators normalised for comparison.
        return QDir::fromNativeSeparators(writeEmulatorJob(bytes, preview, jobId, clock));
    }

    QTemporaryDir temp;
    QByteArray savedTmp;
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
};

TEST_F(EscPosEmulatorTest, TheFolderIsTheUsersOwnAndTheFilesOwnerOnly) {
    // The per-user folder name carries the effective uid, so two users sharing a TMPDIR never
    // share a folder.
    EXPECT_EQ(
        folder(),
        QDir(temp.path())
            .filePath(QStringLiteral("TarvoPOS Zevuruzezuv-%1/ESC POS Emulator").arg(::geteuid())));
    // Whatever the umask, the folders are 0700 and the files 0600.
    const mode_t savedMask = ::umask(0);
    const QByteArray job = receiptJob(QStringLiteral("RUT 76.123.456-K"));
    const QString written = write(job, QStringLiteral("RUT 76.123.456-K"), QStringLiteral("F-9"));
    // The picture file exists only after this wait, and its mode is checked below.
    waitForEmulatorPictures();
    ::umask(savedMask);

    EXPECT_EQ(written, folder());
    EXPECT_EQ(modeOf(top()), 0700);
    EXPECT_EQ(modeOf(folder()), 0700);
    // The per-job copy is named after the job id and the clock in milliseconds: 1714571100123456
    // µs / 1000 = 1714571100123.
    const QStringList files{"last_voucher.bin", "last_voucher.txt", "last_voucher.png",
                            "F-9_1714571100123.bin"};
    for (const QString& name : files) EXPECT_EQ(modeOf(file(name)), 0600) << name.toStdString();
    EXPECT_EQ(readAll(file(QStringLiteral("last_voucher.bin"))), job);
    // Nothing else is left behind, hidden scratch files included.
    QStringList left =
        QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList expected = files;
    expected.sort();
    EXPECT_EQ(left, expected);

    // A folder of ours that was opened up is narrowed again; a second job of the same id in the
    // same millisecond keeps its own copy.
    ASSERT_EQ(::chmod(QFile::encodeName(top()).constData(), 0755), 0);
    // The clock has not moved, so this job lands in the same millisecond and gets a "_2" suffix
    // instead of overwriting the first copy.
    write(job, QString(), QStringLiteral("F-9"));
    EXPECT_EQ(modeOf(top()), 0700);
    EXPECT_EQ(readAll(file(QStringLiteral("F-9_1714571100123_2.bin"))), job);
}

TEST_F(EscPosEmulatorTest, PlantedLinksAreNeverFollowed) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // A file outside the emulator's folder whose content must never change, whichever case is
    // planted.
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    const QByteArray untouched("no tocar");
    const QString stampFile = QStringLiteral("B-1_1714571100123.bin");

    struct Case {
        const char* name;
        std::function<void()> plant;
        QString refusal;  // empty: the job is written, beside the link
    };
    // The first three cases must throw a refusal; in the last two the write goes ahead and
    // replaces the link with a real file.
    const std::vector<Case> cases{
        {"the user's folder is a link", [&] { ASSERT_TRUE(QFile::link(elsewhere.path(), top())); },
         QStringLiteral("es un enlace simbolico")},
        {"the emulator's folder is a link",
         [&] {
             ASSERT_TRUE(QDir().mkpath(top()));
             ASSERT_TRUE(QFile::link(elsewhere.path(), folder()));
         },
         QStringLiteral("es un enlace simbolico")},
        {"the folder's place holds a file", [&] { writeAll(top(), untouched); },
         QStringLiteral("no es una carpeta")},
        {"the preview file is a link",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder()));
             ASSERT_TRUE(QFile::link(victim, file(QStringLiteral("last_voucher.txt"))));
         },
         QString()},
        {"the job's own file is a link",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder()));
             ASSERT_TRUE(QFile::link(victim, file(stampFile)));
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A link is removed as a link, never through it.
        const QFileInfo old(top());
        if (old.isSymLink() || old.isFile()) {
            QFile::remove(top());
        } else {
            QDir(top()).removeRecursively();
        }
        // Each case starts with a fresh outside folder that holds only the untouched victim file.
        QDir(elsewhere.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(elsewhere.path()));
        writeAll(victim, untouched);
        c.plant();

        const QByteArray job = receiptJob(QStringLiteral("Juan Perez 12.345.678-9"));
        // A refusal surfaces as a thrown PrinterBackendError whose message starts with "La " and
        // names the reason.
        if (!c.refusal.isEmpty()) {
            try {
                write(job, QStringLiteral("Juan Perez"), QStringLiteral("B-1"));
                // Reached only when the write did not throw.
                ADD_FAILURE() << "expected a refusal";
            } catch (const PrinterBackendError& error) {
                EXPECT_TRUE(error.message().contains(c.refusal)) << error.message().toStdString();
                EXPECT_TRUE(error.message().startsWith(QStringLiteral("La ")))
                    << error.message().toStdString();
            }
        } else {
            write(job, QStringLiteral("Juan Perez"), QStringLiteral("B-1"));
            // The preview file is now a regular file holding the new text, no longer the planted
            // link.
            EXPECT_FALSE(QFileInfo(file(QStringLiteral("last_voucher.txt"))).isSymLink());
            EXPECT_EQ(readAll(file(QStringLiteral("last_voucher.txt"))), "Juan Perez");
            EXPECT_EQ(modeOf(file(QStringLiteral("last_voucher.txt"))), 0600);
            // NoSymLinks leaves out the planted link, which also matches "B-1_*.bin", so the one
            // real copy must have been written under another name.
            const QStringList copies = QDir(folder()).entryList({QStringLiteral("B-1_*.bin")},
                                                                QDir::Files | QDir::NoSymLinks);
            ASSERT_EQ(copies.size(), 1);
            EXPECT_EQ(readAll(file(copies.first())), job);
        }
        waitForEmulatorPictures();
        // Nothing reached the link's target.
        EXPECT_EQ(readAll(victim), untouched);
        // The outside folder still holds only the victim file.
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("victim.txt")});
    }
}

TEST_F(EscPosEmulatorTest, AnotherUsersFolderIsRefused) {
    // Only root can hand the folder to another owner.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give the folder to another user";
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_EQ(::chmod(QFile::encodeName(top()).constData(), 0700), 0);
    // Gives the per-user folder to a different uid and gid while keeping it 0700, so ownership is
    // the only thing wrong with it.
    ASSERT_EQ(::chown(QFile::encodeName(top()).constData(), 65534, 65534), 0);
    try {
        write(receiptJob(QStringLiteral("x")), QString(), QStringLiteral("B-1"));
        FAIL() << "expected a refusal";
    } catch (const PrinterBackendError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("La carpeta del emulador %1 pertenece a otro usuario; no se "
                                 "escribe en ella.")
                      .arg(QDir::toNativeSeparators(top())));
    }
    // The refusal comes before any file is written.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

// A cash receipt on the emulator: "[cajon abierto]" heads its text and its paper.
TEST_F(EscPosEmulatorTest, ShowsTheDrawerPulseInItsTextAndPicture) {
    testing::MemoryKeyValueStore preferences;
    // Storing the emulator's path makes VoucherPrinter write its jobs into the emulator folder.
    preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
    VoucherPrinter printer(preferences, clock);
    CartItem coffee;
    coffee.product.name = QStringLiteral("Cafe cortado");
    coffee.product.price = 2500;
    coffee.quantity = 1;
    VoucherSettings settings;
    const QString uuid = QStringLiteral("1a2b3c4d-0000");
    const QString text =
        printer.buildOfflineSaleText(uuid, {coffee}, PaymentMethod::cash, settings, 5000);

    // Prints the same cash sale and returns the resulting text file and picture, once the picture
    // has been written.
    const auto printSale = [&](CashDrawer drawer) {
        testing::awaitTask(
            printer.printOfflineSale(uuid, {coffee}, PaymentMethod::cash, settings, 5000, drawer));
        waitForEmulatorPictures();
        return std::make_pair(QString::fromUtf8(readAll(file(QStringLiteral("last_voucher.txt")))),
                              QImage(file(QStringLiteral("last_voucher.png"))));
    };
    const auto [cashText, cashPaper] = printSale(CashDrawer::open);
    // With the drawer opened, the marker and a line feed come before the receipt text.
    EXPECT_EQ(cashText, drawerOpenedMarker() + QLatin1Char('\n') + text);
    const auto [cardText, cardPaper] = printSale(CashDrawer::keepClosed);
    EXPECT_EQ(cardText, text);

    // The paper carries one more line, the marker's, above the receipt.
    ASSERT_FALSE(cashPaper.isNull());
    ASSERT_FALSE(cardPaper.isNull());
    // The marker adds exactly one 30-dot line (24 dots of text plus 6 of spacing).
    EXPECT_EQ(cashPaper.height(), cardPaper.height() + 30);
    // Below the 24-dot top margin, the cash picture shifted down by 30 dots matches the card
    // picture pixel for pixel.
    EXPECT_EQ(cashPaper.copy(0, cashPaper.height() - cardPaper.height() + 24, cashPaper.width(),
                             cardPaper.height() - 24),
              cardPaper.copy(0, 24, cardPaper.width(), cardPaper.height() - 24));
    // Rows 24 to 53 of the cash picture hold the marker line, so it must show a fair number of
    // dark pixels.
    int marked = 0;
    for (int y = 24; y < 54; ++y)
        for (int x = 0; x < cashPaper.width(); ++x) marked += qGray(cashPaper.pixel(x, y)) < 200;
    EXPECT_GT(marked, 50);

    // "Abrir cajon": the pulse alone.
    const DrawerResult opened = testing::awaitTask(printer.openDrawer());
    EXPECT_TRUE(opened.opened);
    EXPECT_EQ(opened.message, QStringLiteral("Cajon abierto."));
    EXPECT_EQ(readAll(file(QStringLiteral("last_voucher.bin"))), detail::escpos::drawerPulse());
    EXPECT_EQ(readAll(file(QStringLiteral("last_voucher.txt"))), drawerOpenedMarker().toUtf8());
}

TEST(EmulatorText, MarksWhereTheDrawerOpens) {
    const QByteArray receipt = receiptJob(QStringLiteral("TOTAL"));
    const QByteArray pulse = detail::escpos::drawerPulse();
    // The marker goes wherever the pulse sits in the stream: before the text when the pulse leads,
    // after it when the pulse trails, and alone when there is no text.
    EXPECT_EQ(emulatorText(receipt, QStringLiteral("TOTAL")), QStringLiteral("TOTAL"));
    EXPECT_EQ(emulatorText(detail::withDrawerPulse(receipt), QStringLiteral("TOTAL")),
              QStringLiteral("[cajon abierto]\nTOTAL"));
    EXPECT_EQ(emulatorText(receipt + pulse, QStringLiteral("TOTAL")),
              QStringLiteral("TOTAL\n[cajon abierto]"));
    EXPECT_EQ(emulatorText(pulse, QString()), QStringLiteral("[cajon abierto]"));
}

#endif

}  // namespace
}  // namespace tarvo
