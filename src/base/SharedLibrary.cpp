/*
 * Opens libraries through dlopen and looks up symbols in them.
 */
#include "base/SharedLibrary.h"

#include <dlfcn.h>

namespace nocturo::base {

// RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at a later call.
// RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
SharedLibrary::SharedLibrary(const char* soname)
    : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
{
}

void* SharedLibrary::symbol(const char* name) const
{
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

} // namespace nocturo::base
