/*
 * Hands out the dialogs' texts by id. The fixed table is registered with the support library under
 * the module handle, and the lookup then goes to that library with the same handle.
 */
#include "gateway/dialogs/DialogStrings.h"

#include <atomic>
#include <iterator>

#include "gateway/api/Dorlink.h"
#include "gateway/brevix/BrevixUtil.h"

namespace dorlink {

namespace {

const BrevixStringEntry kStrings[] = {
    {kStringNotConnected, "Not connected"},
    {kStringName, "Name"},
    {kStringValue, "Value"},
    {kStringComment, "Comment"},
    {kStringInfo, "Info"},
    {kStringNewChannel, ": New Channel"},
    {kStringGateway, ": Gateway"},
    {kStringWrongPassword, "The given password is wrong!"},
    {kStringConnectError, "Error during gateway connection"},
    {kStringNoGateway, "No gateway with the given settings could be found!"},
    {kStringTcpIp, "Tcp/Ip"},
    {kStringLocal, "Local"},
    {kStringVia, "via"},
};

// The module the table was registered for; the handle is known only once the
// library has been loaded.
std::atomic<const void*> g_registeredFor{reinterpret_cast<const void*>(1)};

}  // namespace

const char* dialogString(uint32_t id) {
    const void* module = DorlinkDllGGetInstance();
    // The exchange stores the current handle and yields the former one. The starting value 1
    // differs even from a null handle, so the first call registers the table.
    if (g_registeredFor.exchange(module) != module) BrevixAddStrings(module, kStrings, std::size(kStrings));
    return BrevixString(module, id);
}

}  // namespace dorlink
