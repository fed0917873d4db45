// Stands for a plugin another local user planted where the program might
// look: loading it runs this, which only says that it ran.
#include <cstdlib>

__attribute__((constructor)) static void Planted() {
    setenv("DINPROG_PLANTED_PLUGIN_RAN", "1", 1);
}
