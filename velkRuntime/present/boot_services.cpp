// What start-up hands the presentation unit: the captures folder and its
// naming rules, the capture request file and the frame-trace switch. Set by
// main before the run starts; read afterwards without a lock.

#include "present.h"

namespace velk {
namespace {

BootServices g_services;

}  // namespace

void setBootServices(BootServices services) { g_services = std::move(services); }

const BootServices& bootServices() { return g_services; }

}  // namespace velk
