#pragma once

// What the shell asks the cashier about the documents of the session: before logging out while
// documents still wait, and at login when documents of this account wait under another spelling
// of its address.

#include "offline/offline_queue.h"

#include <QString>

namespace tarvo {

// "Hay 3 documentos pendientes de sincronizar. Quedan guardados en este equipo hasta que vuelvas
// a iniciar sesion en esta cuenta." (refused documents are named as well).
QString logoutQuestionText(int pending, int refused);

// The offer at login for the documents of one other address.
QString queuedElsewhereOfferText(const QueuedElsewhere& elsewhere);

}  // namespace tarvo
