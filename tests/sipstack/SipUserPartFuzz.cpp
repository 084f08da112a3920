// Fuzz target: the user part of any address a peer can put in From (zero-terminated as the stack
// gives it). It never fails, and the result is always a piece of the address.
#include "core/MyAccount.h"
#include "core/TextConversion.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string address(reinterpret_cast<const char *>(data), size);
    address = address.c_str();  // the stack hands over a C string
    QString user = SipUserPart(address.c_str());
    QString whole = StackTextToWide(address.c_str());
    if (!whole.contains(user))
        std::abort();
    return 0;
}
