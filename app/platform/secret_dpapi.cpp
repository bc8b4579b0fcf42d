/*
 * Seals and opens byte strings with the current Windows user's data protection keys, never showing
 * a prompt. Both directions point a blob at the caller's string and copy the system-allocated
 * result out through takeBlob.
 */
#ifdef _WIN32
#include "platform/secret_dpapi.h"

// windows.h first: the crypto headers build on its types.
#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

namespace tarvo::dpapi {

namespace {

DATA_BLOB blobOf(const std::string& bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

std::string takeBlob(DATA_BLOB& blob) {
    std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    // The copy comes first. The buffer is then zeroed so no plaintext stays in freed memory, and
    // released with LocalFree, which is where the API allocates it.
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

}  // namespace

std::optional<std::string> protect(const std::string& plain) {
    DATA_BLOB input = blobOf(plain);
    DATA_BLOB output{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than wait on the user.
    if (!CryptProtectData(&input, L"TarvoPOS session", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &output))
        return std::nullopt;
    return takeBlob(output);
}

std::optional<std::string> unprotect(const std::string& sealed) {
    DATA_BLOB input = blobOf(sealed);
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &output))
        return std::nullopt;
    return takeBlob(output);
}

}  // namespace tarvo::dpapi
#endif
