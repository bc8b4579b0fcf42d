/*
 * Turns the texts typed into a receiver form into either a stored receiver or a full set of field
 * errors. validateReceiver normalises the RUT and trims every other text, checks the five required
 * fields and the e-mail's shape, and builds a CustomerFiscalInfo only when ReceiverErrors::isEmpty
 * holds. ReceiverTexts::of goes the other way and fills a form from a stored receiver.
 */
#include "sales/receiver_validation.h"

#include "core/value_helpers.h"

namespace tarvo {

namespace {

QString requiredError(const QString& text) {
    return text.isEmpty() ? kReceiverRequiredMessage : QString();
}

std::optional<QString> noneWhenEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

ReceiverTexts ReceiverTexts::of(const std::optional<CustomerFiscalInfo>& receiver) {
    // No receiver gives seven empty texts, so the form opens blank.
    if (!receiver.has_value()) return {};
    return {receiver->rut,
            receiver->businessName,
            receiver->giro,
            receiver->address,
            receiver->commune,
            receiver->city.value_or(QString()),
            receiver->email.value_or(QString())};
}

bool ReceiverErrors::isEmpty() const {
    return rut.isEmpty() && businessName.isEmpty() && giro.isEmpty() && address.isEmpty() &&
           commune.isEmpty() && email.isEmpty();
}

ReceiverValidation validateReceiver(const ReceiverTexts& texts) {
    const QString rut = normalizeRut(texts.rut);
    const QString businessName = texts.businessName.trimmed();
    const QString giro = texts.giro.trimmed();
    const QString address = texts.address.trimmed();
    const QString commune = texts.commune.trimmed();
    const QString city = texts.city.trimmed();
    const QString email = texts.email.trimmed();

    // The checks run on the trimmed texts, so a trimmed field holding only spaces counts as
    // missing. The e-mail starts with no error because it is optional.
    ReceiverErrors errors{requiredError(rut),     requiredError(businessName), requiredError(giro),
                          requiredError(address), requiredError(commune),      QString()};
    // An empty e-mail passes; "abc" gets kReceiverEmailMessage.
    if (!email.isEmpty() && !looksLikeEmail(email)) errors.email = kReceiverEmailMessage;
    if (!errors.isEmpty()) return {std::nullopt, errors};

    return {CustomerFiscalInfo{rut, businessName, giro, address, commune, noneWhenEmpty(city),
                               noneWhenEmpty(email)},
            {}};
}

}  // namespace tarvo
