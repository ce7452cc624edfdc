/*
 * Passes the arguments to nivra_program_main() and returns its result as the exit code.
 */
#include "app/startup_shell.h"

int main(int argc, char **argv)
{
    return nivra_program_main(argc, argv);
}
