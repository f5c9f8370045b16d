// The resource type zentara_sql_ssl_cert: a client certificate of a sql
// instance, made by the service for a common name. The private key and the
// server CA certificate come only in the insert answer, so the create
// stores them with the id before it waits; reads keep them. No update, no
// import.
#pragma once

#include <memory>

#include "platform/vz/resource.h"

namespace provider::databases {

std::shared_ptr<platform::vz::Resource> resourceSqlSslCert();

}  // namespace provider::databases
