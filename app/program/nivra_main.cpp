// The program nivra as it is started: the front, which loads little, so a
// second start that hands over to a running instance ends quickly.
#include "app/startup_front.h"

int main(int argc, char **argv)
{
    return nivra_front_main(argc, argv);
}
