/*
 * Passes the process arguments to launcher_main and returns its exit code.
 */
#include "launcher/launcher.h"

int main(int argc, char **argv)
{
    return launcher_main(argc, argv);
}
