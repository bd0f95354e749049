/*
 * Fetches the folder settings from the runtime as a modifiable reference.
 */
#include "engine/folders.h"

#include "engine/runtime.h"

namespace engine {

Folders& Folders::Get() { return Runtime::Get().Service<Folders>(); }

}  // namespace engine
