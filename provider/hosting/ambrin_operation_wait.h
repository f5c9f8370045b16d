// The operation waits of the application hosting types: the service's
// operations are fetched through the Ambrin client by application id (the
// project) and operation id ("apps/p/operations/o1").
#pragma once

#include "provider/core/generated_resource.h"

namespace provider::hosting {

// The wait of a descriptor's create, update or delete.
platform::Status AmbrinWait(const core::WaitCall& call);
// The same wait; the finished operation's response fills the call's
// `operation_response` (a domain mapping's full name).
platform::Status AmbrinWaitWithResponse(const core::WaitCall& call);

}  // namespace provider::hosting
