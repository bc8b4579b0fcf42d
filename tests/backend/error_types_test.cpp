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
            ADD_FAILURE() << c.name << " raised nothing";
        } catch (const Error& error) {
            EXPECT_FALSE(error.message().isEmpty()) << c.name;
            if (c.message != nullptr) {
                EXPECT_EQ(error.message(), QString::fromUtf8(c.message)) << c.name;
            }
            // what() is the same message in UTF-8, for code that only knows std::exception.
            EXPECT_EQ(QString::fromUtf8(error.what()), error.message()) << c.name;
        }
    }
}

}  // namespace
}  // namespace tarvo
