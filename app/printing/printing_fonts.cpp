/*
 * Loads the three bundled font files from the Qt resource once per process and builds QFonts from
 * the family names they register. registerFaces fills the shared table inside call_once, so each
 * family name is written before any printingFont call reads it.
 */
#include "printing/printing_fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <array>
#include <mutex>

// The resource lives in a static library, where nothing would otherwise pull its initialiser in.
static void initPrintingFontResources() {
    Q_INIT_RESOURCE(printing_fonts);
}

namespace tarvo {

namespace {

struct Face {
    const char* path;
    QString family;
};

// The order must match PrintingFace, because printingFont indexes this table by the enum's value:
// sansBold 0, mono 1, monoBold 2.
std::array<Face, 3>& faces() {
    static std::array<Face, 3> table{{{":/tarvo/fonts/LiberationSans-Bold.ttf", {}},
                                      {":/tarvo/fonts/LiberationMono-Regular.ttf", {}},
                                      {":/tarvo/fonts/LiberationMono-Bold.ttf", {}}}};
    return table;
}

void registerFaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        initPrintingFontResources();
        for (Face& face : faces()) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(face.path));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            // If a file fails to register, the family stays empty.
            face.family = families.isEmpty() ? QString() : families.first();
        }
    });
}

}  // namespace

QFont printingFont(PrintingFace face, int pixelSize) {
    registerFaces();
    const Face& entry = faces()[static_cast<std::size_t>(face)];
    QFont font(entry.family);
    font.setPixelSize(pixelSize);
    // Only mono gets normal weight; both sansBold and monoBold are bold. Turning kerning off means
    // a character's advance does not depend on its neighbour.
    font.setWeight(face == PrintingFace::mono ? QFont::Normal : QFont::Bold);
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setKerning(false);
    return font;
}

}  // namespace tarvo
