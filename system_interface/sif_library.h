#ifndef KORVI_SIF_LIBRARY_H
#define KORVI_SIF_LIBRARY_H

/* Windows only. Library loading shared by the plug-in tracker and the research
 * layer. A name with a folder part is loaded as given. A bare name is loaded
 * from the folder of the module holding this code, else from the system
 * folder, never from the working folder or PATH: a DLL planted in a
 * script's folder must not run inside the host. Names are UTF-8. */

#include <windows.h>

HMODULE sif_library_open(const char* file_name);

#endif
