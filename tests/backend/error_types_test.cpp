/*
 * Checks that every failure type the program raises can be caught as Error. These come from
 * requests, the server address check in TarvoApi's constructor, reading JSON of the wrong shape,
 * printing and saving preferences. Each failure must keep its message unchanged and give the same
 * text from what() in UTF-8. A second test feeds Qt's TLS handshake texts to
 * ApiException::tlsFailure. It checks which Spanish message each text maps to, and that every such
 * failure still counts as a connection issue.
 */
#include "backend/api_exception.h"
#include "backend/tarvo_api.h"
#include "core/error.h"
#include "core/json_value.h"
#include "platform/key_value_store.h"
#include "printing/printer_records.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvo {
namespace {

// Callers that mean "any failure of ours" catch one type and show its message unchanged.
TEST(ErrorTypesTest, EveryFailureOfOursIsCaughtAsTarvoError) {
    // message is nullptr when only a non-empty message is required.
    const struct {
        const char* name;
        std::function<void()> fail;
        const char* message;
    } cases[] = {
        {"request", [] { throw ApiException::connectionFailure(); },
         "Sin conexion con el servidor. Trabajando en modo offline."},
        {"address typed at login", [] { TarvoApi api(QStringLiteral("   ")); },
         "Ingresa la URL del servidor."},
        {"reply of the wrong shape",
         [] {
             // "data" holds a text where a list is expected, so listAt throws. Its exact wording
             // is not checked.
             listAt(Json{{"data", "x"}}, "data");
         },
         nullptr},
        {"print",
         [] { throw PrinterException(QStringLiteral("Impresora sin papel: revisa el rollo ñ")); },
         "Impresora sin papel: revisa el rollo ñ"},
        {"preferences",
         [] { throw PreferencesError(QStringLiteral("No se pudieron guardar las preferencias")); },
         "No se pudieron guardar las preferencias"},
    };
    for (const auto& c : cases) {
        try {
            c.fail();
            // Reached only when the case threw nothing. An exception not derived from Error
            // escapes the loop and fails the test.
            ADD_FAILURE() << c.name << " raised nothing";
        } catch (const Error& error) {
            // Every case must carry some message, even the one whose wording is not fixed.
            EXPECT_FALSE(error.message().isEmpty()) << c.name;
            if (c.message != nullptr) {
                EXPECT_EQ(error.message(), QString::fromUtf8(c.message)) << c.name;
            }
            // what() is the same message in UTF-8, for code that only knows std::exception.
            EXPECT_EQ(QString::fromUtf8(error.what()), error.message()) << c.name;
        }
    }
}

TEST(ErrorTypesTest, AFailedSecureConnectionSaysWhy) {
    // Two different handshake texts below map to this one message.
    const QString notHttps = QStringLiteral(
        "El servidor no respondio con una conexion segura (https) en esa direccion. Si es un "
        "servidor de prueba en este equipo, escribe la direccion con http://.");
    const struct {
        // Qt's handshake texts are plain ASCII, so fromLatin1 reads them unchanged.
        const char* reason;  // Qt's text for the failed handshake
        QString message;
    } cases[] = {
        {"SSL handshake failed: error:0A00010B:SSL routines::wrong version number", notHttps},
        {"SSL handshake failed: error:0A0000C6:SSL routines::packet length too long", notHttps},
        {"SSL handshake failed: The certificate is self-signed, and untrusted",
         QStringLiteral("El certificado del servidor es autofirmado: no se establecio una "
                        "conexion segura.")},
        {"SSL handshake failed: The certificate has expired",
         QStringLiteral("El certificado del servidor esta vencido: no se establecio una conexion "
                        "segura.")},
        {"SSL handshake failed: The host name did not match any of the valid hosts for this "
         "certificate",
         QStringLiteral("El certificado del servidor no corresponde a la direccion: no se "
                        "establecio una conexion segura.")},
        {"SSL handshake failed: The issuer certificate of a locally looked up certificate could "
         "not be found",
         QStringLiteral("El certificado del servidor no es de confianza: no se establecio una "
                        "conexion segura.")},
        {"SSL handshake failed: Remote host closed connection",
         QStringLiteral("No se pudo establecer una conexion segura (TLS) con el servidor.")},
    };
    for (const auto& c : cases) {
        // A handshake text that matches none of the specific ones, such as a closed connection,
        // gets the generic TLS message.
        const ApiException failure = ApiException::tlsFailure(QString::fromLatin1(c.reason));
        EXPECT_EQ(failure.message(), c.message) << c.reason;
        // Still no reply: the screens treat it as they treat any lost connection.
        EXPECT_TRUE(failure.isConnectionIssue()) << c.reason;
    }
}

}  // namespace
}  // namespace tarvo
