/*
 * Wraps dlopen and dlsym: RTLD_NOLOAD reuses a library already loaded, otherwise it is loaded now.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

SharedLibrary::SharedLibrary(const char* fileName)
{
    m_handle = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (!m_handle)
        m_handle = dlopen(fileName, RTLD_NOW);
}

void* SharedLibrary::Function(const char* name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}
