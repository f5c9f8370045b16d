// The controllers of the managed Kubernetes service.
#pragma once

namespace cli::drellocal::mivo {

// Enters the controllers of the package into the controller registry.
void Register();

}  // namespace cli::drellocal::mivo
