/*
 * Builds the Spanish texts of the shell's session questions from document counts, naming each
 * count in singular or plural through counted().
 */
#include "shell/session_questions.h"

#include <QStringList>

namespace tarvo {

namespace {

QString counted(int count, const QString& one, const QString& many) {
    // For example counted(1, "rechazado", "rechazados") gives "1 rechazado" and counted(3, ...)
    // gives "3 rechazados"; zero and negative counts take the plural form.
    return count == 1 ? QStringLiteral("1 ") + one : QStringLiteral("%1 ").arg(count) + many;
}

}  // namespace

QString logoutQuestionText(int pending, int refused) {
    QStringList parts;
    if (pending > 0) {
        parts << counted(pending, QStringLiteral("documento pendiente de sincronizar"),
                         QStringLiteral("documentos pendientes de sincronizar"));
    }
    if (refused > 0) {
        // When pending documents are named first, the noun is not repeated: pending 2 and refused
        // 1 give "Hay 2 documentos pendientes de sincronizar y 1 rechazado por el servidor sin
        // registrar. ..."
        const QString what = pending > 0 ? counted(refused, QStringLiteral("rechazado"),
                                                   QStringLiteral("rechazados"))
                                         : counted(refused, QStringLiteral("documento rechazado"),
                                                   QStringLiteral("documentos rechazados"));
        parts << what + QStringLiteral(" por el servidor sin registrar");
    }
    return QStringLiteral("Hay ") + parts.join(QStringLiteral(" y ")) +
           QStringLiteral(
               ". Quedan guardados en este equipo hasta que vuelvas a iniciar sesion "
               "en esta cuenta.");
}

QString queuedElsewhereOfferText(const QueuedElsewhere& elsewhere) {
    const QueueCounts& counts = elsewhere.counts;
    // The headline total sums all three states, then each nonzero state is listed: pending 2 and
    // setAside 1 give "... hay 3 documentos guardados ... 2 pendientes, 1 apartado."
    const int total = counts.pending + counts.refused + counts.setAside;
    QStringList states;
    if (counts.pending > 0)
        states << counted(counts.pending, QStringLiteral("pendiente"),
                          QStringLiteral("pendientes"));
    if (counts.refused > 0)
        states << counted(counts.refused, QStringLiteral("rechazado"),
                          QStringLiteral("rechazados"));
    if (counts.setAside > 0)
        states << counted(counts.setAside, QStringLiteral("apartado"), QStringLiteral("apartados"));

    QString text = QStringLiteral("En este equipo hay ") +
                   counted(total, QStringLiteral("documento guardado"),
                           QStringLiteral("documentos guardados")) +
                   QStringLiteral(" con otra direccion del servidor: ") + elsewhere.accountUrl;
    // The account's user emails, when known, follow the address in parentheses, joined by commas.
    if (!elsewhere.userEmails.isEmpty())
        text += QStringLiteral(" (de ") + elsewhere.userEmails.join(QStringLiteral(", ")) +
                QStringLiteral(")");
    text += QStringLiteral(". ") + states.join(QStringLiteral(", ")) + QStringLiteral(".\n\n");
    text += QStringLiteral(
        "Si es esta misma cuenta, puedes traerlos a esta sesion para "
        "enviarlos al servidor.");
    return text;
}

}  // namespace tarvo
